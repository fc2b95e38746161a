// The group store's face: the groups of a run and their files (GroupFiles), which take each
// batch's lines as it comes (BatchCommit) and are written out whole at the end, however many
// groups there are, within a bounded memory and number of open files.
#pragma once

#include "conversion/store/batch_commit.h"
#include "conversion/store/group_files.h"
