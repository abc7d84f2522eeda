/*
 * Builds the About box from a heading and a details text, each from its own function, and opens it
 * without blocking, so the caller gets the box back while it is still on screen.
 */
#include "windows/AboutBox.h"

#include "windows/Kit.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

namespace tamsel {

namespace {
// Free functions have no `tr` of their own; this one looks texts up in the "AboutBox" context.
QString tr(const char* text) { return QApplication::translate("AboutBox", text); }
}  // namespace

QString aboutHeading() { return QStringLiteral("Morvane"); }

QString aboutDetails() {
    return tr("Version %1").arg(QApplication::applicationVersion()) + QStringLiteral("\n\n") +
           tr("Opens classic Macintosh and early PC disk images, previews and converts the files inside, "
              "and copies the songs off old iPods.");
}

QMessageBox* showAboutBox(QWidget* window) {
    auto* box = new QMessageBox(window);
    box->setObjectName(QStringLiteral("aboutBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(tr("About Morvane"));
    box->setTextFormat(Qt::RichText);
    // The text is rich text, so the heading is escaped before it goes between the tags.
    box->setText(QStringLiteral("<b>%1</b>").arg(aboutHeading().toHtmlEscaped()));
    box->setInformativeText(aboutDetails());
    // Without a window, or with one that has no icon, the box keeps its default look.
    const QIcon icon = window ? window->windowIcon() : QIcon();
    if (!icon.isNull()) box->setIconPixmap(icon.pixmap(64, 64));
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowModality(Qt::WindowModal);
    kit::fitTitle(box);
    box->open();
    return box;
}

}  // namespace tamsel
