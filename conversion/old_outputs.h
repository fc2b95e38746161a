// The group files that an earlier run left for a base path: every regular file or link of the
// base's directory named as the base's file name, "-", anything, "." and the extension, the
// base's own characters matched literally.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelin {

// Deletes the old outputs (a link itself, never its target). Failed deletions are passed over;
// answers false when the directory could not be searched.
bool DeleteOldOutputs(std::string_view base, std::string_view extension);

// Holds the old outputs aside while a run makes new ones, in a hidden folder beside them on the
// same file system, so that a run that ends without a result can give the folder back as it was.
// The folder's name says how far its run got, so that the next run of the base can settle what
// a killed one left:
//   .NAME.tarvelin-moving      outputs going in or coming out: every one of them goes back;
//   .NAME.tarvelin-held        the run was making new outputs, which a kill left incomplete:
//                              they are deleted and the held ones go back, the last complete
//                              result;
//   .NAME.tarvelin-superseded  the run had ended well: what it held is deleted.
// Only the holder of the base's lock may use it.
class OldOutputs {
public:
    // Answers false to stop what is under way.
    using KeepGoing = std::function<bool()>;

    OldOutputs(std::string_view base, std::string_view extension);
    OldOutputs(const OldOutputs&) = delete;
    OldOutputs& operator=(const OldOutputs&) = delete;

    // Settles what a killed run left, then lists the old outputs.
    void Find(const KeepGoing& keepGoing);
    std::size_t Count() const { return names_.size(); }

    // Moves every old output aside, calling `keepGoing` after each. Where no folder can be made
    // for them they are deleted, as they were before they were ever held, and can't come back.
    // False when `keepGoing` answered false: what moved is back then.
    bool SetAside(const KeepGoing& keepGoing);

    // True while PutBack gives the folder back as it was.
    bool Restorable() const { return restorable_; }

    // Deletes what is held for good, to give its space to the new outputs; true when that freed
    // anything.
    bool GiveUp();

    // Puts what is held back in place, once the new outputs are gone.
    void PutBack(const KeepGoing& keepGoing);

    // Deletes what is held, once the new outputs stand.
    void Discard(const KeepGoing& keepGoing);

private:
    enum class Stage { Moving, Held, Superseded };
    std::string Folder(Stage stage) const;
    std::string InFolder(Stage stage, const std::string& name) const;
    // Renames the holding folder from one stage to the next.
    bool Advance(Stage from, Stage to);
    // Moves every file of the `stage` folder back and removes the folder.
    void MoveBack(Stage stage, const KeepGoing& keepGoing);
    void DeleteFolder(Stage stage, const KeepGoing& keepGoing);

    std::string directory_;  // with its separator, or empty
    std::string fileName_;   // of the base
    std::string prefix_;
    std::string suffix_;
    std::vector<std::string> names_;
    bool held_ = false;
    bool restorable_ = true;
};

}  // namespace tarvelin
