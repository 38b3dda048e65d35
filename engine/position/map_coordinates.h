#pragma once
// The map image's frame and its conversion to latitude and longitude. The map image is 3000 x
// 3000 pixels (x east, y south) with its centre at (1500, 1500); a centred map point is a pixel
// minus 1500 on both axes. Every step runs in single precision, in the order written.
namespace engine {

struct MapPoint {
    float X = 0;
    float Y = 0;
};

struct LatLon {
    float Latitude = 0;
    float Longitude = 0;
};

inline constexpr float kMapSize = 3000.0f;
inline constexpr float kMapCentre = 1500.0f;
inline constexpr float kMapLatitudeSpan = 0.053900514f;
inline constexpr float kMapLongitudeSpan = 0.17578661f;
inline constexpr float kMapCentreLatitude = 72.14405f;
inline constexpr float kMapCentreLongitude = 1.3884858f;

// Centred map point to degrees.
LatLon MapToLatLon(MapPoint centred);

// Degrees to map pixels (with the centre offset).
MapPoint LatLonToMapPixels(float latitude, float longitude);

// Degrees to map pixels without the centre offset: only differences of such points matter.
MapPoint LatLonToMapOffset(float latitude, float longitude);

}  // namespace engine
