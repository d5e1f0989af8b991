#pragma once

#include <string>
#include <vector>

// Starts the suite's post-processing programs for a closed line file: the line
// processing script, the point-cloud generator and the water-column merge tool.
// Each starts from an argument vector (no shell: a path from the suite stays
// one argument and can never become a command) in the initial working folder,
// without changing this process's working directory; finished children are
// reaped by the platform layer.
class CLineChildren
{
public:
    // Program paths: settings QRX_PROCESSLINE_PROGRAM, QRX_POINTCLOUD_PROGRAM and
    // QRX_MERGE_PROGRAM, relative ones taken from the working folder.
    struct tagPrograms
    {
        std::string processLine = "./processline";
        std::string pointCloud = "./VlallPointCloudGenerator";
        std::string merge = "./MergeFiles";
    };

    static tagPrograms programsFromEnvironment();

    // workDir: the folder the children start in; empty for the current one.
    CLineChildren(tagPrograms programs, std::string workDir);

    const std::string& workDir() const { return m_workDir; }

    // The argument vectors, program first. Paths are local paths.
    std::vector<std::string> processLineArgs(const std::string& lineFile, const std::string& gridPath) const;
    std::vector<std::string> pointCloudArgs(const std::string& lineFile) const;
    std::vector<std::string> mergeArgs(const std::string& waterColumnFile) const;

    // The child's process id, or -1 when it could not be started.
    int start(const std::vector<std::string>& args) const;

    // The argument vector as one text, for traces.
    static std::string commandText(const std::vector<std::string>& args);

private:
    tagPrograms m_programs;
    std::string m_workDir;
};
