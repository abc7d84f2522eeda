// The preview shows a document's words as the document libraries' own text tools print
// them: styled runs inside a word, tabs, runs of spaces and blank lines, through the same
// rendering, preview content and document view as the application.
#include "Converter.h"
#include "core/ClassicDocuments.h"
#include "model/AppModel.h"
#include "support/FakeServices.h"
#include "support/JobFixtures.h"
#include "support/ModelFixtures.h"
#include "windows/preview/ContentBox.h"
#include "windows/preview/PreviewPane.h"
#include "windows/preview/PreviewWidgets.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using previewview::DocumentView;

struct PreviewTextCase {
    const char* name;
    const char* tool;
};

// The lines of a text without their trailing spaces and tabs, as UTF-8.
std::vector<std::string> lines(const QString& text) {
    std::vector<std::string> out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (line.endsWith(QLatin1Char(' ')) || line.endsWith(QLatin1Char('\t'))) line.chop(1);
        out.push_back(line.toStdString());
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

class PreviewDocumentText : public ::testing::TestWithParam<PreviewTextCase> {};

TEST_P(PreviewDocumentText, IsTheToolsText) {
    const fs::path path = fs::path(MORVANE_DOCUMENT_FIXTURES) / GetParam().name;
    QFile source(QString::fromStdString(path.string()));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << path;
    const QByteArray bytes = source.readAll();
    MacFile file;
    file.name = GetParam().name;
    file.data.assign(bytes.begin(), bytes.end());

    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const testing::ToolRun tool = testing::runTool({GetParam().tool, path.string()}, work.path().toStdString());
    ASSERT_TRUE(tool.ok) << tool.err;

    testing::FakeServices fakes;
    AppModel model{fakes.services()};
    PreviewPane pane{model};
    pane.resize(380, 900);
    pane.show();
    model.setPreview(previewstate::Ready{
        std::make_shared<const DiskNode>(testing::file("id-doc", file.name, file.data.size())),
        AppModel::previewContent(Converter::render(file)), {}});
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    ASSERT_TRUE(pane.contentBox());
    DocumentView* view = pane.contentBox()->documentView();
    ASSERT_TRUE(view);
    const QString shown = view->document()->toPlainText();
    EXPECT_EQ(lines(shown), lines(QString::fromStdString(tool.out)));
    EXPECT_EQ(shown.count(QLatin1Char('\t')), QString::fromStdString(tool.out).count(QLatin1Char('\t')));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PreviewDocumentText,
                         ::testing::Values(PreviewTextCase{"styled.wp", "wpd2text"},
                                           PreviewTextCase{"styled.wp5", "wpd2text"},
                                           PreviewTextCase{"styled.wpd", "wpd2text"},
                                           PreviewTextCase{"styled.mw", "mwaw2text"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
} // namespace tamsel
