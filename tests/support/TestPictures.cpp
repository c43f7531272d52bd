/*
 * Encodes four 0x80 bytes per pixel, and returns empty data when the encoder yields none.
 */
#include "support/TestPictures.h"

#include "platform/services/PNGCodec.h"

Value::Data pngPictureOfSize(std::uint32_t width, std::uint32_t height)
{
    return PNGCodec::encode(width, height, Value::Data(std::size_t{width} * height * 4, 0x80)).value_or(Value::Data{});
}
