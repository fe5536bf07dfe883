/*
 * Draws trays whose plates are known, runs the recogniser over the pictures and compares its
 * answer with what was drawn. randomScene turns a seed into a picture and the list of plates in
 * it, jpeg makes the bytes a server would receive, and iou scores a found box against the drawn
 * one. Further tests feed in pictures without plates, send one through the AI client to a fake
 * server, and read frames of a short video. The seeds are fixed, so a scene that fails can be
 * drawn again.
 */
#include "Plates.h"
#include "FakeAiServer.h"
#include "ai/AiClient.h"
#include "foundation/Json.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <set>

namespace {

// The expected answer for one plate. `colour` is compared by address with Found::colour, so it has
// to point at the palette's own entry, never at a copy.
struct Drawn {
    const Plates::Colour *colour;
    cv::Rect box;
};

QByteArray jpeg(const cv::Mat &bgr, int quality = 90)
{
    std::vector<uchar> out;
    cv::imencode(".jpg", bgr, out, {cv::IMWRITE_JPEG_QUALITY, quality});
    // The byte array copies the buffer, so `out` may go away on return.
    return QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
}

// Shared area over joint area: 1 for equal boxes, 0 for boxes apart. Two 10 x 10 boxes shifted by
// 5 share 50 of 150, which gives 0.33. The lower bound of 1 keeps two empty boxes from dividing by
// zero.
double iou(const cv::Rect &a, const cv::Rect &b)
{
    const double i = (a & b).area();
    return i / std::max(1.0, double(a.area() + b.area()) - i);
}

// A tray with up to four plates of distinct dishes at random places, sizes,
// angles and lighting; sometimes a hand reaches over one of them.
struct Scene {
    cv::Mat image;
    std::vector<Drawn> plates;
    bool hand = false;
};

// The random numbers are taken from one generator in a fixed order. An extra draw in the middle
// changes what follows it in the scenes of all seeds.
Scene randomScene(unsigned seed)
{
    cv::RNG rng(seed);
    Scene s;
    s.image.create(720, 960, CV_8UC3);
    Plates::drawCounter(s.image, seed);
    Plates::drawTray(s.image, cv::Rect(60, 50, 840, 620));
    const auto &palette = Plates::palette();
    std::vector<int> order(palette.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // A shuffled list of indices rather than independent picks: no dish comes twice in a scene,
    // and the tests rely on that when they look a plate up by its colour. The palette needs at
    // least four entries.
    cv::randShuffle(order, 1, &rng);
    // One plate per quarter of the tray, so they never overlap.
    const cv::Rect quarters[4] = {
        {60, 50, 420, 310}, {480, 50, 420, 310}, {60, 360, 420, 310}, {480, 360, 420, 310}};
    // The upper bound of uniform is exclusive, so this gives one to four plates.
    const int count = rng.uniform(1, 5);
    for (int q = 0; q < count; ++q) {
        const Plates::Colour &colour = palette[size_t(order[size_t(q)])];
        const float a = float(rng.uniform(55, 120));
        // The second half axis runs from 45 up to and including `a`, so `a` stays the longer one.
        const float b = float(rng.uniform(45, int(a) + 1));
        const cv::Rect &cell = quarters[q];
        // The shifts keep a plate inside its quarter at any angle. With the longest half axis of
        // 119, the left edge is at least 210 - 60 - 119 = 31 pixels in, and the top edge 155 - 20
        // - 119 = 16.
        const cv::Point2f centre(float(cell.x + cell.width / 2 + rng.uniform(-60, 61)),
                                 float(cell.y + cell.height / 2 + rng.uniform(-20, 21)));
        const float angle = float(rng.uniform(0, 180));
        Plates::draw(s.image, centre, {a, b}, angle, colour, rng.uniform(0.6, 1.2));
        // The expected box comes from the turned outline in steps of 5 degrees. It fits the
        // ellipse at any angle, where the box around the turned axes' rectangle would be too
        // large.
        std::vector<cv::Point> outline;
        cv::ellipse2Poly(cv::Point(cvRound(centre.x), cvRound(centre.y)), cv::Size(cvRound(a), cvRound(b)),
                         cvRound(angle), 0, 360, 5, outline);
        s.plates.push_back({&colour, cv::boundingRect(outline)});
    }
    // One of three values, so about a third of the scenes get a hand. Plate 0 exists in every
    // scene and lies in the top left quarter, with no other plate between it and the top edge.
    if (rng.uniform(0, 3) == 0) {
        // Fingertips over the top of the first plate, the arm reaching down
        // from the picture's top edge, over no other plate.
        const cv::Rect &p = s.plates[0].box;
        Plates::drawHand(s.image, cv::Point2f(float(p.x + p.width / 2), float(p.y + p.height / 4)), 0.8f, 90);
        s.hand = true;
    }
    return s;
}

TEST(Plates, FindsEveryDrawnPlateWithItsDishAndPlace)
{
    int hands = 0;
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const Scene scene = randomScene(seed);
        hands += scene.hand;
        // What the server gets is a JPEG, with its blurred colour edges.
        const QByteArray sent = jpeg(scene.image);
        // The matrix is only a header over the bytes of `sent`, which must outlive the decoding.
        // The cast is there because the constructor wants a non-const pointer.
        const cv::Mat seen = cv::imdecode(
            cv::Mat(1, int(sent.size()), CV_8U, const_cast<char *>(sent.data())), cv::IMREAD_COLOR);
        ASSERT_FALSE(seen.empty());
        const std::vector<Plates::Found> found = Plates::find(seen);
        // Equal counts, together with a match for each distinct dish below, leave no room for a
        // plate found twice or made up.
        ASSERT_EQ(found.size(), scene.plates.size());
        for (size_t i = 0; i < scene.plates.size(); ++i) {
            const Drawn &d = scene.plates[i];
            // Found plates may come in any order, so they are paired by dish and not by index.
            auto match = std::find_if(found.begin(), found.end(),
                                      [&](const Plates::Found &f) { return f.colour == d.colour; });
            ASSERT_NE(match, found.end()) << d.colour->code;
            // The hand hides part of the first plate: its box may shrink, not move away.
            EXPECT_GE(iou(match->box, d.box), scene.hand && i == 0 ? 0.5 : 0.8) << d.colour->code;
            EXPECT_EQ(match->near.size(), 2u);
            EXPECT_NE(match->near[0], d.colour);
        }
    }
    // Guards the test itself: without a hand in some scene, the looser bound above would never be
    // tried.
    EXPECT_GT(hands, 0) << "no scene had a hand in it";
}

// The point given for the hand, x 150, is left of the plate, which starts at x 190. The plate must
// come back as one box, not as the pieces on both sides of the arm.
TEST(Plates, AnArmAcrossAPlateLeavesItOnePlate)
{
    cv::Mat image(480, 640, CV_8UC3);
    Plates::drawCounter(image, 2);
    Plates::draw(image, {300, 240}, {110, 95}, 0, *Plates::colourOf(QStringLiteral("B001")));
    Plates::drawHand(image, {150, 250}, 0.8f, 180);
    const QByteArray sent = jpeg(image);
    const std::vector<Plates::Found> found = Plates::find(
        cv::imdecode(cv::Mat(1, int(sent.size()), CV_8U, const_cast<char *>(sent.data())), cv::IMREAD_COLOR));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].colour->code, "B001");
    // The box follows from the plate drawn above: 300 - 110 = 190 and 240 - 95 = 145 for the
    // corner, 2 * 110 + 1 = 221 and 2 * 95 + 1 = 191 for the size.
    EXPECT_GE(iou(found[0].box, cv::Rect(190, 145, 221, 191)), 0.8);
}

TEST(Plates, TheSamePictureGivesTheSameAnswer)
{
    const QByteArray picture = jpeg(randomScene(7).image);
    EXPECT_EQ(Plates::predictAnswer(picture), Plates::predictAnswer(picture));
    const Json answer = qjson::parse(Plates::predictAnswer(picture));
    EXPECT_EQ(answer.at("code").get<int>(), 0);
    EXPECT_FALSE(answer.at("data").empty());
    const Json &box = answer.at("data").at(0);
    // The type matters as well as the value: a width written as 12.0 would fail here.
    EXPECT_TRUE(box.at("rect").at("w").is_number_integer());
    EXPECT_TRUE(box.at("food").at("id").is_string());
    EXPECT_EQ(box.at("ext").size(), 2u);
}

TEST(Plates, PicturesWithoutPlatesOrNoPictureAtAll)
{
    // Code 0 with no data means the picture was read and shows no plate; code 1 means the bytes
    // gave no picture. The cut-off JPEG keeps its first 200 bytes and belongs to the second kind.
    const struct {
        const char *what;
        QByteArray body;
        int code;
    } cases[] = {
        {"black", jpeg(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0))), 0},
        {"white", jpeg(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(255))), 0},
        {"one pixel", jpeg(cv::Mat(1, 1, CV_8UC3, cv::Scalar(0, 0, 255))), 0},
        {"8000 x 8000", jpeg(cv::Mat(8000, 8000, CV_8UC3, cv::Scalar::all(90)), 50), 0},
        {"not a picture", QByteArray("this is no picture"), 1},
        {"empty", QByteArray(), 1},
        {"cut-off JPEG", jpeg(randomScene(3).image).left(200), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Json answer = qjson::parse(Plates::predictAnswer(c.body));
        EXPECT_EQ(answer.at("code").get<int>(), c.code);
        EXPECT_TRUE(answer.at("data").empty());
    }
}

TEST(Plates, TheSeeingServerAnswersWhatThePictureShows)
{
    FakeAiServerOptions options;
    options.SeePlates = true;
    FakeAiServer server(options);
    server.start();
    cv::Mat image(480, 640, CV_8UC3);
    Plates::drawCounter(image, 1);
    Plates::draw(image, {200, 240}, {90, 80}, 0, *Plates::colourOf(QStringLiteral("A003")));
    Plates::draw(image, {460, 240}, {90, 80}, 30, *Plates::colourOf(QStringLiteral("E002")));
    AiEndpoint endpoint;
    endpoint.Server = server.hostPort();
    endpoint.ImageFormat = QStringLiteral("jpg");
    const Json answer = qjson::parse(AIPredict(jpeg(image), endpoint).toUtf8());
    ASSERT_EQ(answer.at("data").size(), 2u);
    std::set<std::string> ids;
    for (const Json &box : answer.at("data"))
        ids.insert(box.at("food").at("id").get<std::string>());
    // The set makes the order of the boxes irrelevant. It would also hide a dish reported twice,
    // which is why the number of boxes is checked first.
    EXPECT_EQ(ids, (std::set<std::string>{"A003", "E002"}));
    // Exactly one request: the client must get its answer without asking again.
    EXPECT_EQ(server.requestsFor("/dmp/ai/predict").size(), 1u);
}

TEST(Plates, TheShortTrayVideoShowsItsTrayWhileItIsHeld)
{
    cv::VideoCapture video(QMR_SHORT_TRAY_VIDEO);
    ASSERT_TRUE(video.isOpened()) << QMR_SHORT_TRAY_VIDEO;
    EXPECT_EQ(video.get(cv::CAP_PROP_FRAME_WIDTH), 640);
    cv::Mat frame;
    std::set<std::string> first, held;
    // Frames 1 to 19 are read to move the video on, but not searched. `held` gathers dishes over
    // the frames from 20 on, so frame 20 has to show both dishes and no later frame may add a
    // third.
    for (int i = 0; i < 40 && video.read(frame); ++i) {
        std::set<std::string> &into = i == 0 ? first : held;
        if (i == 0 || i >= 20) // the empty counter, then the tray standing still
            for (const Plates::Found &f : Plates::find(frame))
                into.insert(f.colour->code);
        if (i >= 20) {
            ASSERT_EQ(held, (std::set<std::string>{"A001", "A003"})) << "frame " << i;
        }
    }
    EXPECT_TRUE(first.empty());
}

} // namespace
