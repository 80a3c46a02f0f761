// Draws the desktop's icons from the program's own 32 x 32 picture: PNGs for the icon theme's
// sizes and an SVG of the same pixels.
#include <cstdio>
#include <fstream>
#include <string>

#include <QColor>
#include <QImage>

#include "icons/scourly.xpm"

namespace {
bool WriteSvg(const QImage& picture, const std::string& path)
{
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << picture.width() << "\" height=\""
        << picture.height() << "\" viewBox=\"0 0 " << picture.width() << ' ' << picture.height()
        << "\" shape-rendering=\"crispEdges\" stroke=\"none\">\n";
    // One rectangle per run of a colour along a row.
    for (int y = 0; y < picture.height(); ++y) {
        int x = 0;
        while (x < picture.width()) {
            const QRgb colour = picture.pixel(x, y);
            int end = x + 1;
            while (end < picture.width() && picture.pixel(end, y) == colour)
                ++end;
            if (qAlpha(colour) != 0)
                out << "  <rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x
                    << "\" height=\"1\" fill=\"" << QColor(colour).name().toStdString() << "\"/>\n";
            x = end;
        }
    }
    out << "</svg>\n";
    return static_cast<bool>(out);
}
} // namespace

// icons OUTPUT_FOLDER: writes OUTPUT_FOLDER/NxN/apps/scourly.png and scalable/apps/scourly.svg
// as the icon theme lays them out (the folders must exist).
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const QImage picture = QImage(scourly_xpm).convertToFormat(QImage::Format_ARGB32);
    if (picture.isNull()) return 1;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        // Whole multiples keep the pixels sharp; other sizes are averaged down from the next
        // whole multiple, so that they are no blurrier than they must be.
        const int whole = (size + picture.width() - 1) / picture.width() * picture.width();
        QImage scaled = picture.scaled(whole, whole, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (whole != size)
            scaled = scaled.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const std::string path =
            folder + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/scourly.png";
        if (!scaled.save(QString::fromStdString(path), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    if (!WriteSvg(picture, folder + "/scalable/apps/scourly.svg")) {
        std::fprintf(stderr, "cannot write the SVG\n");
        return 1;
    }
    return 0;
}
