// How a file is to be opened, said once for every system: each system's half makes its own flags
// of it, and leaves out what it has no use for.
#pragma once

namespace tarvelin {

enum class OpenFlags : unsigned {
    ReadOnly = 0,
    WriteOnly = 1u << 0,
    ReadWrite = 1u << 1,
    Create = 1u << 2,
    Exclusive = 1u << 3,  // with Create: refused when anything stands at the name
    Append = 1u << 4,
    Truncate = 1u << 5,
    NoFollow = 1u << 6,     // a link at the last name is refused, not followed
    NonBlocking = 1u << 7,  // a FIFO's open doesn't wait for the other end
    NoTerminal = 1u << 8,   // a terminal opened never becomes the process's own
};

constexpr OpenFlags operator|(OpenFlags a, OpenFlags b) {
    return static_cast<OpenFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

// True when `flags` hold every flag of `wanted`.
constexpr bool Holds(OpenFlags flags, OpenFlags wanted) {
    return (static_cast<unsigned>(flags) & static_cast<unsigned>(wanted)) ==
           static_cast<unsigned>(wanted);
}

}  // namespace tarvelin
