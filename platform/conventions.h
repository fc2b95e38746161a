// What users of each system expect of a program's command line; the one place that picks the
// system by the compiler's own macros.
#pragma once

namespace tarvelin {

#ifdef _WIN32
// "/?" asks a Windows program for its help, as --help does.
inline constexpr bool kSlashQuestionMarkAsksForHelp = true;
#else
inline constexpr bool kSlashQuestionMarkAsksForHelp = false;
#endif

}  // namespace tarvelin
