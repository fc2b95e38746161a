/* The per-record loop, for scale: every record opens its group file, appends one line and
 * closes it, as a plain loop over the export would. Same rules as tarvelin-convert: old group
 * files deleted first, header and empty lines skipped, nine fields needed, field 6 trimmed of
 * what is not a Windows-1252 letter or a parenthesis (the benchmark's names are never UTF-8).
 *
 *   per_record EXPORT
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

static int is_name_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '(' || c == ')') return 1;
    if (c >= 0xC0) return c != 0xD7 && c != 0xF7;
    return c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E ||
           c == 0x9F;
}

static void delete_old_outputs(const char* base) {
    const char* slash = strrchr(base, '/');
    char dir[4096] = ".";
    const char* name = base;
    if (slash != NULL) {
        snprintf(dir, sizeof dir, "%.*s", (int)(slash - base + 1), base);
        name = slash + 1;
    }
    size_t name_length = strlen(name);
    DIR* d = opendir(dir);
    if (d == NULL) return;
    struct dirent* entry;
    char path[8192];
    while ((entry = readdir(d)) != NULL) {
        size_t length = strlen(entry->d_name);
        if (length >= name_length + 5 && strncmp(entry->d_name, name, name_length) == 0 &&
            entry->d_name[name_length] == '-' && strcmp(entry->d_name + length - 4, ".csv") == 0 &&
            (entry->d_type == DT_REG || entry->d_type == DT_LNK)) {
            snprintf(path, sizeof path, "%s%s", slash ? dir : "", entry->d_name);
            unlink(path);
        }
    }
    closedir(d);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s EXPORT\n", argv[0]);
        return 2;
    }
    FILE* in = fopen(argv[1], "rb");
    if (in == NULL) {
        perror(argv[1]);
        return 1;
    }
    char* base = strdup(argv[1]);
    char* slash = strrchr(base, '/');
    char* dot = strrchr(slash ? slash : base, '.');
    if (dot != NULL) *dot = '\0';
    delete_old_outputs(base);

    char* line = NULL;
    size_t capacity = 0;
    ssize_t length;
    int status = 0;
    char* name = NULL;
    size_t name_capacity = 0;
    while ((length = getline(&line, &capacity, in)) > 0) {
        char* stop = memchr(line, 0x1A, (size_t)length);
        if (stop != NULL) length = stop - line;
        if (length > 0 && line[length - 1] == '\n' && stop == NULL) {
            --length;
            if (length > 0 && line[length - 1] == '\r') --length;
        }
        if (length == 0) {
            if (stop != NULL) break;
            continue;
        }
        line[length] = '\0';
        if (strncasecmp(line, "Sourcename", 10) == 0 || strncasecmp(line, "Password", 8) == 0 ||
            strncasecmp(line, "Delimiter", 9) == 0) {
            if (stop != NULL) break;
            continue;
        }
        char* field[9];
        size_t field_length[9];
        int count = 0;
        for (char* at = line; at < line + length && count < 9; ++count) {
            char* end = memchr(at, ';', (size_t)(line + length - at));
            if (end == NULL) end = line + length;
            field[count] = at;
            field_length[count] = (size_t)(end - at);
            at = end + 1;
        }
        if (count < 9) {
            status = 1;
            break;
        }
        if (field_length[8] > 0) {
            int q = field_length[6] > 0 ? 6 : 7;
            size_t need = strlen(base) + field_length[8] + field_length[q] + 8;
            if (need > name_capacity) name = realloc(name, name_capacity = need);
            if (field_length[q] > 0) {
                sprintf(name, "%s-%.*s-%.*s.csv", base, (int)field_length[8], field[8],
                        (int)field_length[q], field[q]);
            } else {
                sprintf(name, "%s-%.*s.csv", base, (int)field_length[8], field[8]);
            }
            FILE* out = fopen(name, "ab");
            if (out == NULL) {
                perror(name);
                status = 1;
                break;
            }
            unsigned char* six = (unsigned char*)field[5];
            size_t begin = 0, end = field_length[5];
            while (begin < end && !is_name_char(six[begin])) ++begin;
            while (end > begin && !is_name_char(six[end - 1])) --end;
            fwrite(field[0], 1, field_length[0], out);
            fputc(';', out);
            fwrite(six + begin, 1, end - begin, out);
            fputc('\n', out);
            fclose(out);
        }
        if (stop != NULL) break;
    }
    free(line);
    free(name);
    free(base);
    fclose(in);
    return status;
}
