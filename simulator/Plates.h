#pragma once

#include <QByteArray>
#include <QString>
#include <opencv2/core.hpp>
#include <vector>

// The seeing simulator's trick: every dish of the sample menu is served on a
// plate of its own strongly saturated colour, so a fake AI server can find
// the dishes in a posted picture with nothing but colour thresholds. The demo
// video generator draws with the same palette, and the finder's tests draw
// random scenes with it and check what it finds against the drawing.
namespace Plates {

struct Colour {
    const char *code; // dish code of the sample menu
    int hue;          // OpenCV hue, 0..179
};

// Dishes priced without a size (a sized dish needs a size the camera cannot see).
const std::vector<Colour> &palette();
// Palette entry of a dish code; nullptr when the code has no plate colour.
const Colour *colourOf(const QString &code);

// Draws a plate: a rim of the dish's colour around a slightly darker food
// area. light scales the brightness (0.5 dim .. 1.2 bright); angle in degrees.
void draw(cv::Mat &bgr, cv::Point2f centre, cv::Size2f axes, float angleDegrees, const Colour &colour,
          double light = 1.0);
// A hand with its forearm, in a skin tone the finder never takes for a plate.
void drawHand(cv::Mat &bgr, cv::Point2f fingertips, float scale, float angleDegrees);
// The counter's surface: a warm, low-saturation texture, the same for the same seed.
void drawCounter(cv::Mat &bgr, unsigned seed);
// A tray: a dark, unsaturated rounded rectangle.
void drawTray(cv::Mat &bgr, cv::Rect tray);

struct Found {
    cv::Rect box; // in the posted picture's pixels
    const Colour *colour = nullptr;
    double confidence = 0;            // 0..1
    std::vector<const Colour *> near; // the two nearest other colours, nearest first
};

// Finds the plates in a BGR picture, sorted top to bottom then left to right.
// Deterministic: the same picture gives the same list.
std::vector<Found> find(const cv::Mat &bgr);

// The predict answer for a posted picture in the AI server's wire format
// ({"code":0,...,"data":[{"rect":…,"food":…,"ext":[…]}]}); a body that is not
// a picture gets the server's failure answer (code 1).
QByteArray predictAnswer(const QByteArray &encodedImage);

} // namespace Plates
