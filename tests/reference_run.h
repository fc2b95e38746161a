// A plain per-record conversion to compare runs against, and random exports to feed both.
#pragma once

#include <map>
#include <random>
#include <string>
#include <vector>

namespace tarvelin::testing {

// What a run leaves: the group files by path, and the messages shown.
struct ReferenceRun {
    std::map<std::string, std::string> files;
    std::vector<std::string> messages;
    std::size_t lines = 0;
    // A run that writes no line, stopped before its first or with no record to convert, leaves
    // the old group files where they were.
    bool KeepsOldOutputs() const { return lines == 0; }
};

// The per-record loop, written as plainly as possible: every record opens its group file,
// appends its line and closes it. A buffered run must leave exactly what this leaves.
ReferenceRun PerRecordLoop(const std::string& exportText, const std::string& exportPath,
                           const std::string& basePath);

// `records` record lines, field 1 counting them from 0, field 6 `name`, in turn in the groups
// G0, G1, … up to `groups`.
std::string RecordsOverGroups(int records, int groups, const std::string& name = "n");

// A record line whose fields 1, 6, 7, 8 and 9 are given.
std::string Line(const std::string& f1, const std::string& f6, const std::string& f7,
                 const std::string& f8, const std::string& f9);

// An export of up to 400 lines: records over up to 270 groups, header and empty lines, CRLF and
// LF breaks, names in Windows-1252 and UTF-8, now and then a line that stops the run.
std::string RandomExport(std::mt19937& random);

}  // namespace tarvelin::testing
