#pragma once

#include <algorithm>
#include <cmath>
#include <string>

// A number as short as it goes ("8", "0.5", "76.8"), as descriptions show them.
std::string shortNumberText(double value);

// Points, sizes and rectangles of the toolkit, in points, with the origin at the top left.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
    bool isEmpty() const { return width <= 0 || height <= 0; }
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
    friend bool operator==(const Rect&, const Rect&) = default;

    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // The zero rectangle: what a view has before anything laid it out.
    bool isZero() const { return *this == Rect(); }

    // The smallest rectangle of whole points that holds this one.
    Rect integral() const
    {
        const double x0 = std::floor(minX()), y0 = std::floor(minY());
        return Rect(x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0);
    }
    // The overlap, or the zero rectangle when there is none.
    Rect intersection(const Rect& other) const
    {
        const double x0 = std::max(minX(), other.minX()), y0 = std::max(minY(), other.minY());
        const double x1 = std::min(maxX(), other.maxX()), y1 = std::min(maxY(), other.maxY());
        if (x1 <= x0 || y1 <= y0) return Rect();
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    Rect offsetBy(double dx, double dy) const { return Rect(minX() + dx, minY() + dy, width(), height()); }

    // "{{x, y}, {w, h}}" with numbers as short as they go.
    std::string description() const;
};
