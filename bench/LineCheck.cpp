// qrx-linecheck: compares a line file with the record of the processing-unit stand-in
// (sounder-sim --record): from the record's first "#IIP" on, each datagram type must be in the
// line file with the same bytes in the same order; a passive line file may instead begin with its
// kept parameter copies, followed by the whole record. Prints one line; exit 0 when equal.
#include "tests/e2e/DatagramStreams.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
bool readFile(const char* path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "Usage: qrx-linecheck RECORD LINEFILE\n");
        return 2;
    }
    std::string record;
    std::string line;
    if (!readFile(argv[1], record) || !readFile(argv[2], line))
    {
        std::fprintf(stderr, "qrx-linecheck: cannot read %s\n", readFile(argv[1], record) ? argv[2] : argv[1]);
        return 2;
    }
    const e2e::tagStreamComparison result = e2e::checkLineFile(record, line);
    std::printf("datagrams=%zu bytes=%zu equal=%s %s\n", result.datagrams, result.bytes, result.equal ? "yes" : "no",
                result.report.c_str());
    return result.equal ? 0 : 1;
}
