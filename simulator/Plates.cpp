/*
 * Paints synthetic pictures of coloured plates on a counter or tray, finds such plates again by
 * hue, and reports them as JSON. Drawing and searching share one palette, and the drawing colours
 * are chosen to fall inside or outside the search thresholds, so a change to either side has to be
 * checked against the other. The drawing functions paint over what is there, so the counter comes
 * first and a hand after the plates it covers. predictAnswer() decodes an image, passes it to
 * find() and formats the result.
 */
#include "Plates.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace Plates {
namespace {

// Plates are drawn far above this saturation, the counter, the tray and skin far below it.
constexpr int kMinSaturation = 140;
// The inner disc is drawn at 185 * light, so it falls below this once light drops under about a
// third.
constexpr int kMinValue = 60;
// Palette hues lie 18 apart, so bands of 7 on either side cannot overlap and a pixel matches at
// most one colour.
constexpr int kHueTolerance = 7;
// Pictures are searched at this size at most: a plate is never small enough to need more.
constexpr int kSearchSide = 1280;

// Converts a single pixel with OpenCV itself, so drawn colours follow the same 0-179 hue scale
// that find() reads. The clamp catches a light factor above 1: 235 * 1.2 is 282 and becomes 255.
cv::Scalar bgrOf(int hue, int saturation, int value)
{
    cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(hue, saturation, std::clamp(value, 0, 255)));
    cv::Mat bgr;
    cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
    const cv::Vec3b p = bgr.at<cv::Vec3b>(0, 0);
    return cv::Scalar(p[0], p[1], p[2]);
}

// Hue is a circle of 180 steps: 175 and 3 differ by 172 in plain numbers but are 8 apart.
int hueDistance(int a, int b)
{
    const int d = std::abs(a - b) % 180;
    return std::min(d, 180 - d);
}

// The cap keeps the text from ever reading "1.00".
QString confidenceText(double c)
{
    return QString::number(std::clamp(c, 0.0, 0.99), 'f', 2);
}

} // namespace

// Built once and kept until the program ends, so the pointers handed out by colourOf() and stored
// in Found stay valid. find() needs at least three entries, since it names two neighbours for each
// plate.
const std::vector<Colour> &palette()
{
    static const std::vector<Colour> colours{
        {"A001", 0},  {"A002", 18},  {"A003", 36},  {"A004", 54},  {"A005", 72},
        {"B001", 90}, {"B002", 108}, {"C001", 126}, {"D002", 144}, {"E002", 162},
    };
    return colours;
}

const Colour *colourOf(const QString &code)
{
    for (const Colour &c : palette())
        if (code == QLatin1String(c.code))
            return &c;
    return nullptr;
}

// axes are half-lengths, as cv::ellipse takes them. The rim and the inner disc at 72 percent
// differ in brightness and saturation but share the hue, so find() sees one solid area.
void draw(cv::Mat &bgr, cv::Point2f centre, cv::Size2f axes, float angleDegrees, const Colour &colour,
          double light)
{
    const cv::Point c(cvRound(centre.x), cvRound(centre.y));
    const cv::Size rim(cvRound(axes.width), cvRound(axes.height));
    const cv::Size food(cvRound(axes.width * 0.72), cvRound(axes.height * 0.72));
    cv::ellipse(bgr, c, rim, angleDegrees, 0, 360, bgrOf(colour.hue, 235, int(235 * light)), cv::FILLED,
                cv::LINE_AA);
    cv::ellipse(bgr, c, food, angleDegrees, 0, 360, bgrOf(colour.hue, 215, int(185 * light)), cv::FILLED,
                cv::LINE_AA);
}

void drawHand(cv::Mat &bgr, cv::Point2f fingertips, float scale, float angleDegrees)
{
    // Lies within the skin range that find() tests, while its saturation of 90 stays below the
    // plate threshold.
    const cv::Scalar skin = bgrOf(12, 90, 205);
    const double a = angleDegrees * CV_PI / 180.0;
    const cv::Point2f along(float(std::cos(a)), float(std::sin(a)));
    const cv::Point2f across(-along.y, along.x);
    // Palm behind the fingertips, the forearm running out of the picture.
    const cv::Point2f palm = fingertips - along * (60 * scale);
    cv::ellipse(bgr, palm, cv::Size(cvRound(45 * scale), cvRound(38 * scale)), angleDegrees, 0, 360, skin,
                cv::FILLED, cv::LINE_AA);
    // Far longer than needed; cv::line clips it at the picture's edge.
    cv::line(bgr, palm, palm - along * (2000 * scale), skin, cvRound(60 * scale), cv::LINE_AA);
    // Four fingers, offset from the palm's axis by -27, -9, 9 and 27 times scale.
    for (int f = -2; f <= 1; ++f) {
        const cv::Point2f base = palm + across * (f * 18.f * scale + 9.f * scale);
        cv::line(bgr, base, base + along * (55 * scale), skin, cvRound(14 * scale), cv::LINE_AA);
    }
}

// Overwrites the whole picture. The same seed and size give the same grain, which keeps test
// pictures repeatable.
void drawCounter(cv::Mat &bgr, unsigned seed)
{
    bgr.setTo(bgrOf(20, 60, 150));
    cv::Mat noise(bgr.size(), CV_8UC3);
    cv::RNG rng(seed);
    // The noise is unsigned, so negative samples become 0 and the picture gets brighter by roughly
    // 2.4 on average. The subtraction at the end takes about that much off again.
    rng.fill(noise, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(6));
    // Grain along the wood: blur the noise sideways.
    cv::blur(noise, noise, cv::Size(25, 1));
    cv::add(bgr, noise, bgr);
    cv::subtract(bgr, cv::Scalar::all(3), bgr);
}

// Two crossed rectangles leave the corners open and four circles round them off. A 600 by 360 tray
// gets a corner radius of 30. Pure grey has no saturation, so it cannot pass for a plate.
void drawTray(cv::Mat &bgr, cv::Rect tray)
{
    const cv::Scalar grey = bgrOf(0, 0, 70);
    const int r = std::max(4, std::min(tray.width, tray.height) / 12);
    cv::rectangle(bgr, cv::Rect(tray.x + r, tray.y, tray.width - 2 * r, tray.height), grey, cv::FILLED);
    cv::rectangle(bgr, cv::Rect(tray.x, tray.y + r, tray.width, tray.height - 2 * r), grey, cv::FILLED);
    for (cv::Point c : {cv::Point(tray.x + r, tray.y + r), cv::Point(tray.br().x - r, tray.y + r),
                        cv::Point(tray.x + r, tray.br().y - r), cv::Point(tray.br().x - r, tray.br().y - r)})
        cv::circle(bgr, c, r, grey, cv::FILLED, cv::LINE_AA);
}

// Returns nothing for an empty picture or one that is not 8-bit BGR. Boxes are in the coordinates
// of the picture passed in, even when the search ran on a smaller copy.
std::vector<Found> find(const cv::Mat &bgr)
{
    std::vector<Found> found;
    if (bgr.empty() || bgr.type() != CV_8UC3)
        return found;
    cv::Mat work = bgr;
    double scale = 1.0;
    const int side = std::max(bgr.cols, bgr.rows);
    if (side > kSearchSide) {
        scale = double(kSearchSide) / side;
        // work shares the caller's pixels until here; the resize gives it a buffer of its own and
        // leaves bgr unchanged.
        cv::resize(bgr, work, cv::Size(), scale, scale, cv::INTER_AREA);
    }
    cv::Mat hsv;
    cv::cvtColor(work, hsv, cv::COLOR_BGR2HSV);
    cv::Mat channels[3];
    cv::split(hsv, channels);
    const cv::Mat saturated = (channels[1] >= kMinSaturation) & (channels[2] >= kMinValue);
    // These hues overlap the band around hue 18, so saturation has to separate them: skin ends at
    // 130 and plates begin at 140.
    cv::Mat skin = (channels[0] >= 5) & (channels[0] <= 25) & (channels[1] >= 70) & (channels[1] <= 130) &
                   (channels[2] >= 175);
    // JPEG smears the seam between skin and plate: widen the skin over it.
    cv::dilate(skin, skin, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(9, 9)));
    // Scales with the picture: 1280 by 960 pixels demand about 1843. The floor of 64 keeps specks
    // out of tiny pictures.
    const double minArea = std::max(64.0, 0.0015 * double(work.total()));
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5));

    for (const Colour &colour : palette()) {
        cv::Mat lut(1, 256, CV_8U);
        // cv::LUT needs 256 entries although 8-bit hues stop at 179; the rest map to 0.
        for (int h = 0; h < 256; ++h)
            lut.at<uchar>(h) = h < 180 && hueDistance(h, colour.hue) <= kHueTolerance ? 255 : 0;
        cv::Mat mask;
        cv::LUT(channels[0], lut, mask);
        mask &= saturated;
        // Removes specks and thin threads narrower than the 5-pixel kernel before contours are
        // taken.
        cv::morphologyEx(mask, mask, cv::MORPH_OPEN, kernel);
        std::vector<std::vector<cv::Point>> contours;
        cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        // A hand across a plate cuts it in pieces: pieces joined through the
        // hand's skin are one plate.
        cv::Mat labels;
        cv::connectedComponents(mask | skin, labels, 8, CV_32S);
        std::map<int, cv::Rect> byPiece;
        std::vector<int> order;
        for (const auto &c : contours) {
            if (cv::contourArea(c) < minArea)
                continue;
            // A contour point lies on a mask pixel, so its label names the joined piece of plate
            // and skin it belongs to. Contours with the same label merge into one box.
            const int label = labels.at<int>(c.front());
            const cv::Rect box = cv::boundingRect(c);
            if (auto it = byPiece.find(label); it != byPiece.end()) {
                it->second |= box;
            } else {
                byPiece.emplace(label, box);
                order.push_back(label);
            }
        }
        std::vector<cv::Rect> boxes;
        for (int label : order)
            boxes.push_back(byPiece[label]);
        for (const cv::Rect &b : boxes) {
            Found f;
            f.colour = &colour;
            // How much of the box's inscribed ellipse is plate: a whole plate fills it.
            const double filled = cv::countNonZero(mask(b)) / std::max(1.0, b.area() * CV_PI / 4);
            // A box of 100 by 100 has an inscribed ellipse of about 7854 pixels. If 3927 of them
            // match, the confidence is 0.895; a full one gives 0.99.
            f.confidence = 0.80 + 0.19 * std::min(1.0, filled);
            const cv::Rect scaled(cvRound(b.x / scale), cvRound(b.y / scale), cvRound(b.width / scale),
                                  cvRound(b.height / scale));
            // Rounding after the division can push an edge past the border, so the box is clipped
            // to the picture.
            f.box = scaled & cv::Rect(0, 0, bgr.cols, bgr.rows);
            std::vector<const Colour *> others;
            for (const Colour &o : palette())
                if (&o != &colour)
                    others.push_back(&o);
            // Ties are the normal case, as the hues are evenly spaced. The stable sort keeps them
            // in palette order: A001 gets A002 and then E002, both 18 away.
            std::stable_sort(others.begin(), others.end(), [&](const Colour *x, const Colour *y) {
                return hueDistance(x->hue, colour.hue) < hueDistance(y->hue, colour.hue);
            });
            f.near.assign(others.begin(), others.begin() + 2);
            found.push_back(f);
        }
    }
    // Puts the result in reading order, by top edge and then left edge, instead of grouped by
    // colour.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        if (a.box.y != b.box.y)
            return a.box.y < b.box.y;
        return a.box.x < b.box.x;
    });
    return found;
}

// Answers with code 1 when the bytes are not a decodable image. A picture without plates is still
// a success, with an empty data list.
QByteArray predictAnswer(const QByteArray &encodedImage)
{
    cv::Mat image;
    if (!encodedImage.isEmpty()) {
        // Only a header over the caller's bytes, not a copy. The const_cast is needed because
        // cv::Mat takes a mutable pointer, though imdecode just reads from it.
        const cv::Mat raw(1, int(encodedImage.size()), CV_8U, const_cast<char *>(encodedImage.constData()));
        try {
            image = cv::imdecode(raw, cv::IMREAD_COLOR);
        } catch (const cv::Exception &) {
            image.release();
        }
    }
    if (image.empty())
        return QByteArrayLiteral(R"({"code":1,"msg":"图片格式不正确","success":false,"data":[]})");
    QStringList boxes;
    for (const Found &f : find(image)) {
        QStringList ext;
        // The alternatives get fixed low confidences, 0.02 for the nearest hue and 0.01 for the
        // other. Confidences are written as JSON strings, the box values as numbers.
        for (size_t i = 0; i < f.near.size(); ++i)
            ext << QStringLiteral(R"({"id":"%1","confidence":"%2"})")
                       .arg(QLatin1String(f.near[i]->code), confidenceText(i == 0 ? 0.02 : 0.01));
        boxes
            << QStringLiteral(
                   R"({"rect":{"x":%1,"y":%2,"w":%3,"h":%4},"food":{"id":"%5","confidence":"%6"},"ext":[%7]})")
                   .arg(f.box.x)
                   .arg(f.box.y)
                   .arg(f.box.width)
                   .arg(f.box.height)
                   .arg(QLatin1String(f.colour->code), confidenceText(f.confidence),
                        ext.join(QLatin1Char(',')));
    }
    return QStringLiteral(R"({"code":0,"msg":"","success":true,"data":[%1]})")
        .arg(boxes.join(QLatin1Char(',')))
        .toUtf8();
}

} // namespace Plates
