// Runs a program with the openat2 system call refused, as kernels older than 5.6 (ENOSYS) and
// some sandboxes (EPERM) refuse it, so that the program resolves its paths one directory at a
// time, the way it must there too.
//
//   without_openat2 ENOSYS|EPERM PROGRAM [ARGUMENT...]
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/openat2.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture known for this machine"
#endif

int main(int argc, char** argv)
{
    const int error = argc < 3                              ? 0
                      : std::strcmp(argv[1], "ENOSYS") == 0 ? ENOSYS
                      : std::strcmp(argv[1], "EPERM") == 0  ? EPERM
                                                            : 0;
    if (error == 0) {
        std::fprintf(stderr, "usage: without_openat2 ENOSYS|EPERM PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::perror("without_openat2: seccomp");
        return 1;
    }
    // A filter that did not take would leave the tests on the usual path, unnoticed.
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const long fd = syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (fd >= 0 || errno != error) {
        std::fprintf(stderr, "without_openat2: openat2 still answers (%ld, %s)\n", fd,
                     std::strerror(errno));
        return 1;
    }
    execvp(argv[2], argv + 2);
    std::perror("without_openat2: exec");
    return 127;
}
