// The preview window with the DANFE of sample 01 on a real X server (Xvfb
// with Qt's xcb platform): what the screen shows agrees with the window's
// own rendering, and the page holds the document. The pictures are kept
// beside the build for a person to look at.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "DanfeSupport.h"
#include "ModalSupport.h"
#include "QtPrinterSupport.h"
#include "XvfbSupport.h"
#include "report/qt/RLPreviewControl.h"
#include "report/qt/RLPreviewForm.h"

namespace vrel::test {
namespace {

class PreviewScreenshot : public DanfeTest {};

TEST_F(PreviewScreenshot, TheDanfeOnTheScreenUnderXvfb) {
    if (!std::getenv("VREL_XVFB_CHILD")) {
        VREL_REQUIRE_PROGRAM("Xvfb");
        const auto result = RunSelfUnderXvfb("PreviewScreenshot.*");
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return;
    }
    const QtWindowsInstalled installed;
    PreviewDefaults().WindowState = Qt::WindowNoState;
    danfe.MostraPreview = true;
    double sameShare = 0;
    int inkOnPage = 0;
    WhenModal([&](QWidget* modal) {
        auto* form = dynamic_cast<TRLPreviewForm*>(modal);
        ASSERT_NE(form, nullptr);
        form->move(0, 0);
        form->resize(1100, 900);
        form->Preview().ZoomFullWidth();
        QTest::qWait(500);
        const QString base = QString::fromStdString(std::string(VREL_BINARY_DIR) + "/preview_danfe_");
        const QImage own = form->grab().toImage();
        EXPECT_TRUE(own.save(base + "window.png"));
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        EXPECT_TRUE(shot.save(base + "xvfb.png"));
        const QPoint origin = form->mapToGlobal(QPoint(0, 0));
        int same = 0, total = 0;
        for (int y = 0; y < own.height(); y += 3)
            for (int x = 0; x < own.width(); x += 3) {
                if (!shot.rect().contains(origin + QPoint(x, y))) continue;
                const QRgb s = shot.pixel(origin + QPoint(x, y)), o = own.pixel(x, y);
                ++total;
                same += qAbs(qRed(s) - qRed(o)) < 16 && qAbs(qGreen(s) - qGreen(o)) < 16 &&
                        qAbs(qBlue(s) - qBlue(o)) < 16;
            }
        sameShare = total ? static_cast<double>(same) / total : 0;
        const QRect page = form->Preview().BoxRect(0).translated(form->Preview().viewport()->mapTo(form, QPoint(0, 0)));
        for (int y = page.top(); y < std::min(page.bottom(), own.height()); y += 2)
            for (int x = page.left(); x < std::min(page.right(), own.width()); x += 2)
                inkOnPage += qGray(own.pixel(x, y)) < 100;
        form->close();
    });
    danfe.ImprimirDANFE(&c.Nota(0));
    EXPECT_GT(sameShare, 0.9);
    EXPECT_GT(inkOnPage, 2000);  // lines, texts and the bar code of the DANFE
}

}  // namespace
}  // namespace vrel::test
