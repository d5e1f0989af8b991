#include "makeXYZ_RT/DepthSentences.h"

#include "util/CVlallUtils.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace depthsentences
{
namespace
{

constexpr double kFirstDecimalLimit = 12000.0;
constexpr double kOtherDecimalLimit = 10000.0;
constexpr double kMetresPerFoot = 0.3048;
constexpr double kFathomsPerMetre = 0.5468066492;

// Metres to centimetres, rounded by adding 0.5; a value an int cannot hold (or NaN) gives 0.
int centimetres(double metres)
{
    const double value = metres * 100.0 + 0.5;
    return value > double(INT_MIN) && value < double(INT_MAX) ? int(value) : 0;
}

double cutOutside(double value, double limit)
{
    return std::fabs(value) <= limit ? value : 0.0;
}

float mrzFloat(DgmView mrz, std::size_t offset)
{
    return CVlallUtils::field<float>(mrz, offset);
}

float fanFloat(const tagFanView& fan, std::size_t offset)
{
    return fanrec::readFloat(fan.record, offset);
}

// The fields of one fan, or of a pair combined: counts summed, depth averaged, the smallest
// minimum and the largest maximum; the rest come from the first fan.
struct tagSummary
{
    long long countA, countB;
    double depth, minDepth, maxDepth;
};

tagSummary summarise(const tagFanView* fans, int count)
{
    tagSummary s{};
    s.countA = fanrec::readInt(fans[0].record, fanrec::OFS_COUNT_A);
    s.countB = fanrec::readInt(fans[0].record, fanrec::OFS_COUNT_B);
    s.depth = fanFloat(fans[0], fanrec::OFS_DEPTH);
    s.minDepth = fanFloat(fans[0], fanrec::OFS_MIN_DEPTH);
    s.maxDepth = fanFloat(fans[0], fanrec::OFS_MAX_DEPTH);
    if (count == 2)
    {
        s.countA += fanrec::readInt(fans[1].record, fanrec::OFS_COUNT_A);
        s.countB += fanrec::readInt(fans[1].record, fanrec::OFS_COUNT_B);
        s.depth = (s.depth + fanFloat(fans[1], fanrec::OFS_DEPTH)) / 2.0;
        s.minDepth = std::min<double>(s.minDepth, fanFloat(fans[1], fanrec::OFS_MIN_DEPTH));
        s.maxDepth = std::max<double>(s.maxDepth, fanFloat(fans[1], fanrec::OFS_MAX_DEPTH));
    }
    return s;
}

// The shortest general form of six significant digits ("40.5042", "1.23457e+06").
QString generalNumber(double value)
{
    return QString::number(value, 'g', 6);
}

int clampToInt(long long value)
{
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

std::string withNmeaChecksum(std::string sentence)
{
    char tail[8];
    std::snprintf(tail, sizeof(tail), "*%02X\r\n", nmeaChecksum(sentence.substr(1)));
    return sentence + tail;
}

} // namespace

int nmeaChecksum(const std::string& text)
{
    int sum = 0;
    for (char c : text)
    {
        if (c == '*')
            break;
        sum ^= static_cast<unsigned char>(c);
    }
    return sum;
}

std::string buildVLORV31Sentence(std::uint16_t model, std::uint8_t serial, const tagFanView* fans, int count)
{
    const tagSummary s = summarise(fans, count);
    const tagFanView& first = fans[0];
    const double port = fanFloat(first, fanrec::OFS_WIDTH_PORT);
    const double stbd = fanFloat(first, fanrec::OFS_WIDTH_STBD);
    char text[512];
    std::snprintf(text, sizeof(text), "$VLORV,31,%d,%d,%d,%d,%d,%d,%d,%d,%d,%.2f,%.2f,%.2f,%d,%d,*ff\n\r",
                  int(model), int(serial), clampToInt(s.countA), clampToInt(s.countB),
                  centimetres(s.depth - mrzFloat(first.mrz, fanrec::MRZ_OFS_WATERLINE)),
                  centimetres(mrzFloat(first.mrz, fanrec::MRZ_OFS_TX_DEPTH)), centimetres(port + stbd),
                  std::max(0, centimetres(port)), std::max(0, centimetres(stbd)),
                  cutOutside(fanFloat(first, fanrec::OFS_VALUE_A), kFirstDecimalLimit),
                  cutOutside(fanFloat(first, fanrec::OFS_VALUE_B), kOtherDecimalLimit),
                  cutOutside(fanFloat(first, fanrec::OFS_VALUE_C), kOtherDecimalLimit),
                  centimetres(s.minDepth), centimetres(s.maxDepth));
    std::string sentence(text);
    char sum[3];
    std::snprintf(sum, sizeof(sum), "%02x", nmeaChecksum(sentence.substr(1)));
    sentence.replace(sentence.rfind("ff"), 2, sum);
    return sentence;
}

std::string buildDptSentence(const std::string& talker, const tagFanView& fan)
{
    const double depth = fanFloat(fan, fanrec::OFS_DEPTH);
    const double txDepth = mrzFloat(fan.mrz, fanrec::MRZ_OFS_TX_DEPTH);
    const double waterline = mrzFloat(fan.mrz, fanrec::MRZ_OFS_WATERLINE);
    char text[256];
    std::snprintf(text, sizeof(text), "$%sDPT,%.2f,%.2f,12000.0", talker.c_str(),
                  depth - (txDepth + waterline), txDepth);
    return withNmeaChecksum(text);
}

std::string buildDbsSentence(const std::string& talker, const tagFanView& fan)
{
    const double metres =
        double(fanFloat(fan, fanrec::OFS_DEPTH)) - mrzFloat(fan.mrz, fanrec::MRZ_OFS_WATERLINE);
    // One pass over all four, so a talker holding "%2" stays text.
    const QString text = QString("$%1DBS,%2,f,%3,M,%4,F")
                             .arg(QString::fromStdString(talker), generalNumber(metres / kMetresPerFoot),
                                  generalNumber(metres), generalNumber(metres * kFathomsPerMetre));
    return withNmeaChecksum(text.toStdString());
}

} // namespace depthsentences
