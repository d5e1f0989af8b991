#include "tests/e2e/XDesktop.h"

#include "tests/e2e/QrxProcess.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace qrxe2e
{

namespace
{
const char* const XVFB = "/usr/bin/Xvfb";
const char* const TRAYER = "/usr/bin/trayer";

// Starts `program` with its output to /dev/null and `keep` open; it is ended with SIGTERM when
// this thread ends, so a test that crashes leaves no X server behind.
pid_t spawnTied(const std::string& program, std::vector<std::string> args, std::vector<std::string> env,
                int keep = -1)
{
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    // The child: only async-signal-safe calls up to the exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep)
            close(fd);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
}
} // namespace

XDesktop::XDesktop(bool withTray)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    m_server = spawnTied(
        XVFB, {"-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
        environmentWith({}), fds[1]);
    close(fds[1]);
    const std::string display = readDisplay(fds[0]);
    close(fds[0]);
    if (display.empty() || !withTray)
    {
        m_display = display;
        return;
    }
    m_tray = spawnTied(TRAYER, {"--edge", "top", "--widthtype", "request"},
                       environmentWith({"DISPLAY=" + display}));
    XClient client(display);
    if (m_tray > 0 && client.connected() && qrxtest::waitFor([&] { return client.trayOwned(); }, DEADLINE))
        m_display = display;
}

XDesktop::~XDesktop()
{
    end(m_tray);
    end(m_server);
}

void XDesktop::end(pid_t& pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitForExit(pid);
    pid = -1;
}

// Xvfb writes the display number and a line end once it accepts connections.
std::string XDesktop::readDisplay(int fd)
{
    std::string number;
    for (;;)
    {
        pollfd p = {fd, POLLIN, 0};
        char c = 0;
        if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(DEADLINE).count())) != 1 ||
            read(fd, &c, 1) != 1)
            return std::string();
        if (c == '\n')
            return number.empty() ? std::string() : ":" + number;
        number += c;
    }
}

XClient::XClient(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}

XClient::~XClient()
{
    if (m_display != nullptr)
        XCloseDisplay(m_display);
}

bool XClient::trayOwned()
{
    return XGetSelectionOwner(m_display, XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False)) != None;
}

void XClient::click(int x, int y, int button, int count)
{
    XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
    for (int i = 0; i < count; ++i)
    {
        XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), True, CurrentTime);
        XTestFakeButtonEvent(m_display, static_cast<unsigned>(button), False, CurrentTime);
    }
    XFlush(m_display);
}

std::vector<unsigned long> XClient::topLevelWindows(const std::string& instance)
{
    std::vector<unsigned long> found;
    for (const unsigned long window : children(DefaultRootWindow(m_display)))
        if (instanceOf(window) == instance)
            found.push_back(window);
    return found;
}

std::vector<unsigned long> XClient::dockedWindows(const std::string& instance)
{
    std::vector<unsigned long> found;
    for (const unsigned long top : children(DefaultRootWindow(m_display)))
        if (instanceOf(top) != instance)
            for (const unsigned long child : children(top))
                collect(child, instance, found);
    return found;
}

void XClient::markIconic(unsigned long window)
{
    const Atom state = XInternAtom(m_display, "WM_STATE", False);
    const long value[2] = {IconicState, None};
    XChangeProperty(m_display, window, state, state, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 2);
    XFlush(m_display);
}

bool XClient::viewable(unsigned long window)
{
    XWindowAttributes attributes = {};
    return XGetWindowAttributes(m_display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

XRect XClient::geometry(unsigned long window)
{
    XWindowAttributes attributes = {};
    XRect rect;
    Window child = 0;
    if (XGetWindowAttributes(m_display, window, &attributes) == 0 ||
        !XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &rect.x, &rect.y,
                               &child))
        return XRect();
    rect.width = attributes.width;
    rect.height = attributes.height;
    return rect;
}

std::string XClient::instanceOf(unsigned long window)
{
    XClassHint hint = {};
    if (XGetClassHint(m_display, window, &hint) == 0)
        return std::string();
    const std::string instance = hint.res_name != nullptr ? hint.res_name : "";
    XFree(hint.res_name);
    XFree(hint.res_class);
    return instance;
}

void XClient::collect(unsigned long window, const std::string& instance, std::vector<unsigned long>& found)
{
    if (instanceOf(window) == instance)
        found.push_back(window);
    for (const unsigned long child : children(window))
        collect(child, instance, found);
}

std::vector<unsigned long> XClient::children(unsigned long window)
{
    Window root = 0, parent = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> result;
    if (XQueryTree(m_display, window, &root, &parent, &list, &count) == 0)
        return result;
    result.assign(list, list + count);
    if (list != nullptr)
        XFree(list);
    return result;
}

} // namespace qrxe2e
