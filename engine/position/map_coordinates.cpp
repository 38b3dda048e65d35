/*
 * Converts linearly between map pixels and degrees, with latitude subtracted because y grows
 * southwards.
 */
#include "engine/position/map_coordinates.h"

namespace engine {

LatLon MapToLatLon(MapPoint centred) {
    // Y = 1500, the bottom edge, lies half a span or about 0.02695 degrees south of the centre.
    float latitude = kMapCentreLatitude - (centred.Y * kMapLatitudeSpan) / kMapSize;
    float longitude = (centred.X * kMapLongitudeSpan) / kMapSize + kMapCentreLongitude;
    return {latitude, longitude};
}

MapPoint LatLonToMapOffset(float latitude, float longitude) {
    float x = (longitude - kMapCentreLongitude) * kMapSize / kMapLongitudeSpan;
    float y = kMapSize * (kMapCentreLatitude - latitude) / kMapLatitudeSpan;
    return {x, y};
}

MapPoint LatLonToMapPixels(float latitude, float longitude) {
    MapPoint offset = LatLonToMapOffset(latitude, longitude);
    return {offset.X + kMapCentre, offset.Y + kMapCentre};
}

}  // namespace engine
