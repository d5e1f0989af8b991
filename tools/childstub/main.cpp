// childstub: stand-in for the suite's post-processing programs (line processing, point cloud,
// water-column merge). It appends one line to the file named by CHILDSTUB_RECORD: its working
// folder, then every argument including its own program path, separated by tabs. The line goes
// out in one append, so children running at the same time never mix their records. Exits 0.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    const char* path = std::getenv("CHILDSTUB_RECORD");
    if (path == nullptr || *path == '\0')
        return 0;
    char cwd[4096];
    std::string record = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?";
    for (int i = 0; i < argc; ++i)
        record.append("\t").append(argv[i]);
    record.append("\n");

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        std::fprintf(stderr, "childstub: cannot open %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    const ssize_t written = ::write(fd, record.data(), record.size());
    ::close(fd);
    return written == static_cast<ssize_t>(record.size()) ? 0 : 1;
}
