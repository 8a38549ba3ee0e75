// The processor's spin-wait hint, for the short bounded polls that threads do after work before
// they block (a wake-up costs more than a brief spin when the next item is microseconds away).
#pragma once

namespace io {

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#endif
}

}  // namespace io
