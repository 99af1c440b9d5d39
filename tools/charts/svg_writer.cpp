/*
 * Builds an SVG chart page as text. Each drawing call formats its element and appends it to body_,
 * so call order is paint order and later shapes cover earlier ones. finish() wraps what has
 * gathered so far in the root element, over a white background, and writeTextFile() puts such a
 * string on disk. The size given to the constructor is used only by finish(), so coordinates
 * outside it are accepted and fall outside the view.
 */
#include "tools/charts/svg_writer.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace tessary {

namespace {

std::string number(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

std::string pointList(const std::vector<Point>& points) {
  std::string list;
  list.reserve(points.size() * 12);
  char pair[64];
  for (const Point& p : points) {
    // A space goes before each pair but the first, so (1, 2) and (3.5, 4) give "1.0,2.0 3.5,4.0".
    std::snprintf(pair, sizeof pair, list.empty() ? "%.1f,%.1f" : " %.1f,%.1f", p.x, p.y);
    list.append(pair);
  }
  return list;
}

}  // namespace

std::string escapeXml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

SvgWriter::SvgWriter(double width, double height) : width_(width), height_(height) {}

void SvgWriter::rect(double x, double y, double width, double height, const std::string& fill,
                     const std::string& stroke) {
  body_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) + "\" height=\"" +
           number(height) + "\" fill=\"" + fill + "\" stroke=\"" + stroke + "\"/>\n";
}

void SvgWriter::line(double x1, double y1, double x2, double y2, const std::string& stroke,
                     double strokeWidth, const std::string& dash) {
  body_ += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" +
           number(y2) + "\" stroke=\"" + stroke + "\" stroke-width=\"" + number(strokeWidth) + "\"";
  if (!dash.empty()) body_ += " stroke-dasharray=\"" + dash + "\"";
  body_ += "/>\n";
}

void SvgWriter::polyline(const std::vector<Point>& points, const std::string& stroke, double strokeWidth) {
  if (points.empty()) return;
  body_ += "<polyline fill=\"none\" stroke=\"" + stroke + "\" stroke-width=\"" + number(strokeWidth) +
           "\" stroke-linejoin=\"round\" points=\"" + pointList(points) + "\"/>\n";
}

void SvgWriter::polygon(const std::vector<Point>& points, const std::string& fill, double opacity) {
  if (points.empty()) return;
  char alpha[16];
  // Opacity gets two decimals of its own because number() keeps one, which cannot hold a value
  // such as 0.25.
  std::snprintf(alpha, sizeof alpha, "%.2f", opacity);
  body_ += "<polygon fill=\"" + fill + "\" fill-opacity=\"" + alpha + "\" points=\"" + pointList(points) +
           "\"/>\n";
}

void SvgWriter::text(double x, double y, const std::string& content, double size, const std::string& anchor,
                     const std::string& fill, bool bold) {
  body_ += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" font-size=\"" + number(size) +
           "\" text-anchor=\"" + anchor + "\" fill=\"" + fill + "\"";
  if (bold) body_ += " font-weight=\"bold\"";
  body_ += '>';
  // The content is escaped here, so callers pass plain text; text escaped beforehand would show
  // "&amp;" on the page.
  body_ += escapeXml(content);
  body_ += "</text>\n";
}

// Leaves body_ untouched, so it can be called again after further drawing. The white rectangle
// stands before the body because SVG paints in document order; placed last it would hide the
// chart.
std::string SvgWriter::finish() const {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         number(width_) + "\" height=\"" + number(height_) + "\" viewBox=\"0 0 " + number(width_) + " " +
         number(height_) +
         "\" font-family=\"Helvetica, Arial, sans-serif\">\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n" +
         body_ + "</svg>\n";
}

void writeTextFile(const std::string& path, const std::string& content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  // Closing flushes the buffer, so an error that appears only then, such as a full disk, still
  // reaches the stream state tested next.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace tessary
