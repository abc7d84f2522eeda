// The preview pane over the real model: the "Sampler" floppy is written at test time, opened
// like any image, and its pictures are previewed through the model's background read.
#include "model/AppModel.h"
#include "samples/SampleDisks.h"
#include "support/FakeServices.h"
#include "windows/preview/ContentBox.h"
#include "windows/preview/PreviewPane.h"
#include "windows/preview/PreviewWidgets.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using namespace previewview;

const DiskNode* findNode(const DiskNode& folder, const std::string& name) {
    if (!folder.children) return nullptr;
    for (const DiskNode& child : *folder.children) {
        if (child.name == name) return &child;
        if (const DiskNode* found = findNode(child, name)) return found;
    }
    return nullptr;
}

// What the model's preview is about, and in which state: "loading", "ready", "failed" or "".
std::pair<std::string, std::string> stateOf(const PreviewState& state) {
    if (auto* s = std::get_if<previewstate::Loading>(&state)) return {"loading", s->node->name};
    if (auto* s = std::get_if<previewstate::Ready>(&state)) return {"ready", s->node->name};
    if (auto* s = std::get_if<previewstate::Failed>(&state)) return {"failed", s->node->name};
    return {"", ""};
}

struct SamplerPane {
    QTemporaryDir dir;
    testing::FakeServices fakes;
    AppModel model{fakes.services()};
    PreviewPane pane{model};
    // Every state the model's preview went through, in order.
    std::vector<std::pair<std::string, std::string>> states;

    SamplerPane() {
        QObject::connect(&model, &AppModel::previewChanged, &pane,
                         [this] { states.push_back(stateOf(model.preview())); });
        pane.resize(380, 1000);
        pane.show();
    }

    // Writes the sample disks and opens the Sampler; false when it did not open cleanly.
    bool open() {
        if (!dir.isValid()) return false;
        SampleDisks::write(fs::path(dir.path().toStdString()));
        model.open({fs::path(dir.path().toStdString()) / "Sampler.image"});
        if (!QTest::qWaitFor([&] { return model.openingImages().empty(); }, 60000)) return false;
        return model.problems().empty() && model.currentIndex() != nullptr;
    }
    std::string idOf(const std::string& name) const {
        const DiskNode* node = findNode(*model.currentIndex()->root(), name);
        return node ? node->id : std::string();
    }
    bool waitUntilSettled() {
        return QTest::qWaitFor(
            [&] {
                return std::holds_alternative<previewstate::Ready>(model.preview()) ||
                       std::holds_alternative<previewstate::Failed>(model.preview());
            },
            60000);
    }
    QString headerName() const {
        auto* header = pane.findChild<QWidget*>(names::header);
        return header ? header->accessibleName() : QString();
    }
    QStringList captions() const {
        QStringList texts;
        if (ContentBox* box = pane.contentBox())
            for (QLabel* label : box->findChildren<QLabel*>(names::caption)) texts << label->text();
        return texts;
    }
    std::optional<QString> detail(const QString& name) const {
        auto* grid = pane.findChild<QWidget*>(names::details);
        if (!grid) return std::nullopt;
        for (QLabel* label : grid->findChildren<QLabel*>())
            if (label->accessibleName().startsWith(name + QStringLiteral(": "))) return label->text();
        return std::nullopt;
    }
};

TEST(PreviewEndToEnd, SelectingAMacPaintFileReadsItAndShowsThePicture) {
    SamplerPane t;
    ASSERT_TRUE(t.open());
    const std::string teapot = t.idOf("Teapot");
    ASSERT_FALSE(teapot.empty());

    t.states.clear();
    t.model.setSelection({teapot});
    ASSERT_TRUE(t.waitUntilSettled());
    QCoreApplication::processEvents();

    const std::vector<std::pair<std::string, std::string>> expected = {{"loading", "Teapot"}, {"ready", "Teapot"}};
    EXPECT_EQ(t.states, expected);
    EXPECT_EQ(t.headerName(), QStringLiteral("Teapot, MacPaint picture"));
    EXPECT_EQ(t.captions(), QStringList{QStringLiteral("576 \u00D7 720 pixels")});
    EXPECT_EQ(t.detail(QStringLiteral("Type / creator")), QStringLiteral("PNTG / MPNT"));
    EXPECT_EQ(t.detail(QStringLiteral("Where")), QStringLiteral("Pictures \u25B8 Teapot"));

    // The picture widget draws the decoded bitmap: the sketch is black on white, so the
    // grabbed widget holds both.
    auto* picture = t.pane.findChild<QWidget*>(names::picture);
    ASSERT_TRUE(picture);
    const QImage shown = picture->grab().toImage();
    bool black = false, white = false;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            black = black || qGray(pixel) < 40;
            white = white || qGray(pixel) > 215;
        }
    EXPECT_TRUE(black && white);
}

TEST(PreviewEndToEnd, AQuickReselectionShowsOnlyTheSecondFile) {
    SamplerPane t;
    ASSERT_TRUE(t.open());
    const std::string teapot = t.idOf("Teapot");
    const std::string checkers = t.idOf("Checkers");
    ASSERT_FALSE(teapot.empty() || checkers.empty());

    // Both selections land before the event loop turns, so Teapot's read cannot have
    // reported yet: whatever it reads must be thrown away.
    t.states.clear();
    t.model.setSelection({teapot});
    t.model.setSelection({checkers});
    ASSERT_TRUE(t.waitUntilSettled());
    QCoreApplication::processEvents();

    for (const auto& [state, name] : t.states)
        if (state != "loading") EXPECT_EQ(name, "Checkers") << state << " for " << name;
    ASSERT_FALSE(t.states.empty());
    EXPECT_EQ(t.states.back(), (std::pair<std::string, std::string>{"ready", "Checkers"}));
    EXPECT_EQ(t.headerName(), QStringLiteral("Checkers, MacPaint picture"));
    EXPECT_EQ(t.captions(), QStringList{QStringLiteral("576 \u00D7 720 pixels")});
}

} // namespace
} // namespace tamsel
