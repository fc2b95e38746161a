/* The per-record loop, for scale: every record opens its group file, appends one line and
 * closes it, as a plain loop over the export would. Same rules as tarvelin-convert: old group
 * files deleted first, header and empty lines skipped, nine fields needed, field 6 trimmed of
 * what is not a Windows-1252 letter or a parenthesis (the benchmark's names are never UTF-8),
 * key fields written into names in UTF-8, read as Windows-1252 when they are not UTF-8.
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

/* Answers 1 for the bytes that field 6 keeps at its two ends. From 0xC0 up, Windows-1252 holds
   letters except the multiplication sign 0xD7 and the division sign 0xF7; the accented and joined
   letters below 0xC0 are listed singly. */
static int is_name_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '(' || c == ')')
        return 1;
    if (c >= 0xC0)
        return c != 0xD7 && c != 0xF7;
    return c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F;
}

/* The length of the well-formed UTF-8 sequence at s (at most n bytes), or 0. */
static size_t utf8_length(const unsigned char* s, size_t n) {
    size_t length;
    unsigned value, minimum;
    if (s[0] < 0x80)
        return 1;
    /* The caller passes n of at least 1, as s[0] is read at once. 0xC0 and 0xC1 are refused as
       lead bytes because they could only encode values below 0x80, which take one byte. */
    if (s[0] >= 0xC2 && s[0] <= 0xDF)
        length = 2, value = s[0] & 0x1F, minimum = 0x80;
    else if (s[0] >= 0xE0 && s[0] <= 0xEF)
        length = 3, value = s[0] & 0x0F, minimum = 0x800;
    else if (s[0] >= 0xF0 && s[0] <= 0xF4)
        length = 4, value = s[0] & 0x07, minimum = 0x10000;
    else
        return 0;
    if (n < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (s[i] & 0x3F);
    }
    /* Refuses overlong forms, values past the Unicode range and surrogates: E0 80 80 has the right
       shape but gives 0, below the minimum of 0x800. */
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

/* Writes the key field s (n bytes) at out in UTF-8; answers the bytes written (at most 3 n). */
static size_t key_as_utf8(char* out, const char* key, size_t n) {
    /* Code points of the bytes 0x80 to 0x9F, indexed by byte - 0x80. The five that Windows-1252
       leaves unassigned, such as 0x81, stand for themselves; other bytes equal their code point. */
    static const unsigned short high[32] = {
        0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021, 0x2C6,  0x2030, 0x160,
        0x2039, 0x152,  0x8D,   0x17D,  0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};
    const unsigned char* s = (const unsigned char*)key;
    size_t i = 0, length;
    /* The field is judged as a whole: a single malformed sequence makes all of it Windows-1252, so
       the two readings are never mixed. */
    while (i < n && (length = utf8_length(s + i, n - i)) > 0)
        i += length;
    if (i == n) {
        memcpy(out, key, n);
        return n;
    }
    /* No code point here exceeds 0xFFFF, so three bytes are the most one input byte needs. 0xE9
       becomes C3 A9, and 0x80 becomes 0x20AC, then E2 82 AC. */
    char* at = out;
    for (i = 0; i < n; ++i) {
        unsigned c = s[i] >= 0x80 && s[i] < 0xA0 ? high[s[i] - 0x80] : s[i];
        if (c < 0x80) {
            *at++ = (char)c;
        } else if (c < 0x800) {
            *at++ = (char)(0xC0 | (c >> 6));
            *at++ = (char)(0x80 | (c & 0x3F));
        } else {
            *at++ = (char)(0xE0 | (c >> 12));
            *at++ = (char)(0x80 | ((c >> 6) & 0x3F));
            *at++ = (char)(0x80 | (c & 0x3F));
        }
    }
    return (size_t)(at - out);
}

static void delete_old_outputs(const char* base) {
    const char* slash = strrchr(base, '/');
    char dir[4096] = ".";
    const char* name = base;
    if (slash != NULL) {
        /* The slash stays in dir, so an entry's name can follow it directly. */
        snprintf(dir, sizeof dir, "%.*s", (int)(slash - base + 1), base);
        name = slash + 1;
    }
    size_t name_length = strlen(name);
    DIR* d = opendir(dir);
    if (d == NULL)
        return;
    struct dirent* entry;
    char path[8192];
    while ((entry = readdir(d)) != NULL) {
        size_t length = strlen(entry->d_name);
        /* The 5 is for the hyphen and ".csv", which therefore cannot overlap the base name. A link
           is removed itself, not its target. */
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
    /* Searching from the last slash keeps a dot in a directory's name from being taken for the
       extension: "data.d/export" stays whole. */
    char* dot = strrchr(slash ? slash : base, '.');
    if (dot != NULL)
        *dot = '\0';
    /* Must come before the first record, since group files are opened for appending and old lines
       would stay in them. */
    delete_old_outputs(base);

    char* line = NULL;
    size_t capacity = 0;
    ssize_t length;
    int status = 0;
    char* name = NULL;
    size_t name_capacity = 0;
    while ((length = getline(&line, &capacity, in)) > 0) {
        /* The byte 0x1A ends the input: what stands before it on its line is still handled as a
           last record, then the loop stops. */
        char* stop = memchr(line, 0x1A, (size_t)length);
        if (stop != NULL)
            length = stop - line;
        if (length > 0 && line[length - 1] == '\n' && stop == NULL) {
            --length;
            if (length > 0 && line[length - 1] == '\r')
                --length;
        }
        if (length == 0) {
            if (stop != NULL)
                break;
            continue;
        }
        line[length] = '\0';
        /* Header lines are known by their first letters, in any case, and are skipped wherever
           they occur, not only at the top. */
        if (strncasecmp(line, "Sourcename", 10) == 0 || strncasecmp(line, "Password", 8) == 0 ||
            strncasecmp(line, "Delimiter", 9) == 0) {
            if (stop != NULL)
                break;
            continue;
        }
        char* field[9];
        size_t field_length[9];
        int count = 0;
        /* Fields point into the line and are not copied or terminated, so each goes with its
           length. Anything after field 9 is ignored. */
        for (char* at = line; at < line + length && count < 9; ++count) {
            char* end = memchr(at, ';', (size_t)(line + length - at));
            if (end == NULL)
                end = line + length;
            field[count] = at;
            field_length[count] = (size_t)(end - at);
            at = end + 1;
        }
        /* A short line ends the run with status 1; lines already appended stay in their files. */
        if (count < 9) {
            status = 1;
            break;
        }
        if (field_length[8] > 0) {
            /* Indexes are one below the field numbers: field 7 qualifies the key, or field 8 when
               7 is empty. With both empty, the name has no second part. */
            int q = field_length[6] > 0 ? 6 : 7;
            /* Each key byte may grow to three; the 8 covers two hyphens, ".csv" and the
               terminator. The buffer only grows and is reused between records. */
            size_t need = strlen(base) + 3 * (field_length[8] + field_length[q]) + 8;
            if (need > name_capacity)
                name = realloc(name, name_capacity = need);
            char* at = name + sprintf(name, "%s-", base);
            at += key_as_utf8(at, field[8], field_length[8]);
            if (field_length[q] > 0) {
                *at++ = '-';
                at += key_as_utf8(at, field[q], field_length[q]);
            }
            strcpy(at, ".csv");
            FILE* out = fopen(name, "ab");
            if (out == NULL) {
                perror(name);
                status = 1;
                break;
            }
            unsigned char* six = (unsigned char*)field[5];
            size_t begin = 0, end = field_length[5];
            /* A field without any name character shrinks to nothing, and the record is still
               written, as "field1;". Bytes between the ends are kept, so "12 Jean 2 Dupont." gives
               "Jean 2 Dupont". */
            while (begin < end && !is_name_char(six[begin]))
                ++begin;
            while (end > begin && !is_name_char(six[end - 1]))
                --end;
            fwrite(field[0], 1, field_length[0], out);
            fputc(';', out);
            fwrite(six + begin, 1, end - begin, out);
            fputc('\n', out);
            fclose(out);
        }
        if (stop != NULL)
            break;
    }
    free(line);
    free(name);
    free(base);
    fclose(in);
    return status;
}
