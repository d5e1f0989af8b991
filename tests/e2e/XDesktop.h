#pragma once
// An X desktop of a test's own: Xvfb on a display number it picks itself (-displayfd, so tests in
// parallel never share one), with a system tray (trayer) when asked, both stopped at the end; and
// an X client that finds windows and presses the mouse as a user would (XTest).

#include <sys/types.h>

#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace qrxe2e
{

class XDesktop
{
public:
    // Comes up, with the tray owning its selection, or name() stays empty.
    explicit XDesktop(bool withTray);
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    // ":<n>", or empty when the server (or the tray) did not come up.
    const std::string& name() const { return m_display; }

private:
    static std::string readDisplay(int fd);
    static void end(pid_t& pid);

    pid_t m_server = -1;
    pid_t m_tray = -1;
    std::string m_display;
};

// A window's place on the screen.
struct XRect
{
    int x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

class XClient
{
public:
    explicit XClient(const std::string& display);
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool connected() const { return m_display != nullptr; }

    // Whether a system tray owns the tray selection of screen 0.
    bool trayOwned();

    // Moves the pointer to (x, y) on the screen and clicks `button` (1 left, 3 right) `count` times.
    void click(int x, int y, int button, int count = 1);

    // Windows whose WM_CLASS instance is `instance`: the top-level ones (children of the root),
    // and those inside another client's top-level window (icons docked in a tray).
    std::vector<unsigned long> topLevelWindows(const std::string& instance);
    std::vector<unsigned long> dockedWindows(const std::string& instance);

    // Marks the window minimised, as a window manager does when the user minimises it.
    void markIconic(unsigned long window);

    bool viewable(unsigned long window);
    XRect geometry(unsigned long window); // in screen coordinates

private:
    std::string instanceOf(unsigned long window);
    void collect(unsigned long window, const std::string& instance, std::vector<unsigned long>& found);
    std::vector<unsigned long> children(unsigned long window);

    Display* m_display = nullptr;
};

} // namespace qrxe2e
