#include "thumbnail/worker_sandbox.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the thumbnail worker's system-call filter knows x86-64 and AArch64 only"
#endif

constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr uint32_t kKill = SECCOMP_RET_KILL_PROCESS;
constexpr uint32_t kRefuse = SECCOMP_RET_ERRNO | EACCES;

// Where the fields of the kernel's struct seccomp_data lie.
constexpr uint32_t kNrOffset = offsetof(struct seccomp_data, nr);
constexpr uint32_t kArchOffset = offsetof(struct seccomp_data, arch);
constexpr uint32_t ArgLow(int i) { return offsetof(struct seccomp_data, args) + 8 * i; }
constexpr uint32_t ArgHigh(int i) { return ArgLow(i) + 4; }

// Writes the filter as a list of BPF instructions.
class Filter {
 public:
  void Load(uint32_t offset) { code_.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void Return(uint32_t action) { code_.push_back(BPF_STMT(BPF_RET | BPF_K, action)); }
  // if (A == value) return action;
  void ReturnIfEquals(uint32_t value, uint32_t action) {
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1));
    Return(action);
  }
  // if (A & bits) return action;
  void ReturnIfAnySet(uint32_t bits, uint32_t action) {
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, bits, 0, 1));
    Return(action);
  }
  // if (A != value) return action;
  void ReturnUnlessEquals(uint32_t value, uint32_t action) {
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0));
    Return(action);
  }
  // if (A >= value) return action;
  void ReturnIfAtLeast(uint32_t value, uint32_t action) {
    code_.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, value, 0, 1));
    Return(action);
  }
  std::vector<sock_filter>& code() { return code_; }

 private:
  std::vector<sock_filter> code_;
};

// A call whose argument `arg` may not carry `bits` (mmap and mprotect
// without PROT_EXEC): the number is in A on entry, and is loaded again after.
void AllowWithoutBits(Filter& f, uint32_t nr, int arg, uint32_t bits) {
  // if (nr != this) skip the block of 5 instructions.
  f.code().push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nr, 0, 5));
  f.Load(ArgLow(arg));
  f.ReturnIfAnySet(bits, kKill);
  f.Return(kAllow);
  f.Load(kNrOffset);  // not reached; keeps the block's length fixed
}

std::vector<sock_filter> BuildFilter() {
  Filter f;
  f.Load(kArchOffset);
  f.ReturnUnlessEquals(kArch, kKill);
  f.Load(kNrOffset);
#if defined(__x86_64__)
  f.ReturnIfAtLeast(__X32_SYSCALL_BIT, kKill);  // the x32 numbering is not this program's
#endif

  // Reading the request and writing the reply, on the descriptors it has.
  for (long nr : {SYS_read, SYS_write, SYS_readv, SYS_writev, SYS_close, SYS_lseek}) f.ReturnIfEquals(nr, kAllow);
  // Memory, threads' locks, signals returning, time, ending.
  for (long nr : {SYS_brk, SYS_munmap, SYS_mremap, SYS_madvise, SYS_futex, SYS_rt_sigreturn, SYS_rt_sigprocmask,
                  SYS_clock_gettime, SYS_gettimeofday, SYS_getrandom, SYS_getpid, SYS_gettid, SYS_sched_yield,
                  SYS_sysinfo /* the C library's sort asks how much memory there is */, SYS_exit, SYS_exit_group})
    f.ReturnIfEquals(nr, kAllow);
  AllowWithoutBits(f, SYS_mmap, 2, PROT_EXEC);
  AllowWithoutBits(f, SYS_mprotect, 2, PROT_EXEC);

  // Its own CPU-time limit, and nothing else of any process's limits:
  // prlimit64(0, RLIMIT_CPU, new, NULL).
  f.code().push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_prlimit64, 0, 11));
  f.Load(ArgLow(0));
  f.ReturnUnlessEquals(0, kKill);
  f.Load(ArgHigh(0));
  f.ReturnUnlessEquals(0, kKill);
  f.Load(ArgLow(1));
  f.ReturnUnlessEquals(RLIMIT_CPU, kKill);
  f.Return(kAllow);
  f.Load(kNrOffset);  // not reached

  // Looking for files finds none.
  for (long nr : {
#ifdef SYS_open
           SYS_open, SYS_stat, SYS_lstat, SYS_access, SYS_readlink,
#endif
           SYS_openat, SYS_newfstatat, SYS_fstat, SYS_faccessat, SYS_readlinkat, SYS_statx, SYS_ioctl})
    f.ReturnIfEquals(nr, kRefuse);
  f.Return(kKill);
  return f.code();
}

bool SetLimit(int resource, rlim_t value, const char* what, std::string& error) {
  const rlimit limit{value, value};
  if (::setrlimit(resource, &limit) == 0) return true;
  error = std::string("the ") + what + " limit cannot be set: " + std::strerror(errno);
  return false;
}

}  // namespace

bool LimitCpuTimeFromNow(uint32_t seconds) {
  timespec used{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return false;
  rlimit limit{};
  if (::getrlimit(RLIMIT_CPU, &limit) != 0) return false;
  limit.rlim_cur = static_cast<rlim_t>(used.tv_sec) + 1 + seconds;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
  return ::setrlimit(RLIMIT_CPU, &limit) == 0;
}

bool EnterSandbox(const WorkerLimits& limits, std::string& error) {
  if (!SetLimit(RLIMIT_CORE, 0, "core-file", error) || !SetLimit(RLIMIT_FSIZE, 0, "file-size", error)) return false;
#if !defined(__SANITIZE_ADDRESS__)
  if (!SetLimit(RLIMIT_AS, static_cast<rlim_t>(limits.memoryBytes), "address-space", error)) return false;
#endif
  if (!LimitCpuTimeFromNow(limits.cpuSecondsPerPicture)) {
    error = std::string("the CPU-time limit cannot be set: ") + std::strerror(errno);
    return false;
  }
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    error = std::string("no_new_privs cannot be set: ") + std::strerror(errno);
    return false;
  }
  std::vector<sock_filter> code = BuildFilter();
  sock_fprog program{};
  program.len = static_cast<unsigned short>(code.size());
  program.filter = code.data();
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0) {
    error = std::string("the system-call filter cannot be installed: ") + std::strerror(errno);
    return false;
  }
  return true;
}
