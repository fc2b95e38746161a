// Steering GCC in the parser's loops, where what it does of its own accord takes more
// instructions.
#pragma once

namespace tarvelin {

// Hides what `value` holds from the compiler, which then can neither make it anew nor gather it
// into a vector with others. No instruction comes of it.
template <typename T>
void Opaque(T& value) {
#ifdef __GNUC__
    asm("" : "+r"(value));
#endif
}

}  // namespace tarvelin
