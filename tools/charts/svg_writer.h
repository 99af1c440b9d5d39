#pragma once
// A small SVG document builder: rectangles, lines, polylines and text, enough
// for the waveform and decay charts of `ir` and `demo`.

#include <string>
#include <utility>
#include <vector>

namespace tessary {

struct Point {
  double x = 0.0;
  double y = 0.0;
};

class SvgWriter {
 public:
  SvgWriter(double width, double height);

  void rect(double x, double y, double width, double height, const std::string& fill,
            const std::string& stroke = "none");
  void line(double x1, double y1, double x2, double y2, const std::string& stroke, double strokeWidth = 1.0,
            const std::string& dash = "");
  void polyline(const std::vector<Point>& points, const std::string& stroke, double strokeWidth = 1.0);
  void polygon(const std::vector<Point>& points, const std::string& fill, double opacity = 1.0);
  // `anchor` is "start", "middle" or "end".
  void text(double x, double y, const std::string& content, double size = 12.0,
            const std::string& anchor = "start", const std::string& fill = "#222", bool bold = false);

  std::string finish() const;

 private:
  double width_;
  double height_;
  std::string body_;
};

// Escapes &, <, > and quotes for use in SVG text and attributes.
std::string escapeXml(const std::string& text);

// Writes `content` to `path`; throws std::runtime_error when that fails.
void writeTextFile(const std::string& path, const std::string& content);

}  // namespace tessary
