/*
 * Checks the conversion between map positions and latitude and longitude in both directions.
 * MapToLatLon takes offsets from the map's centre, LatLonToMapOffset gives such offsets back, and
 * LatLonToMapPixels gives pixels, which are 1500 larger on both axes.
 */
#include "engine/position/map_coordinates.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(MapCoordinates, ForwardConversionOfKnownPoints) {
    struct Case {
        MapPoint centred;
        float latitude, longitude;
    };
    // Latitude falls as Y grows, and X changes only the longitude.
    for (Case c : {Case{{0, 0}, 72.14405f, 1.3884858f}, Case{{1500, 0}, 72.14405f, 1.4763792f},
                   Case{{0, 1500}, 72.1171f, 1.3884858f}}) {
        LatLon ll = MapToLatLon(c.centred);
        EXPECT_FLOAT_EQ(ll.Latitude, c.latitude) << c.centred.X << "," << c.centred.Y;
        EXPECT_FLOAT_EQ(ll.Longitude, c.longitude) << c.centred.X << "," << c.centred.Y;
    }
}

TEST(MapCoordinates, InverseConversionWithAndWithoutTheCentre) {
    MapPoint pixel = LatLonToMapPixels(72.14405f, 1.3884858f);
    EXPECT_FLOAT_EQ(pixel.X, 1500);
    EXPECT_FLOAT_EQ(pixel.Y, 1500);
    MapPoint offset = LatLonToMapOffset(72.14405f, 1.3884858f);
    EXPECT_FLOAT_EQ(offset.X, 0);
    EXPECT_FLOAT_EQ(offset.Y, 0);
}

TEST(MapCoordinates, RoundTripLandsWithinAFractionOfAPixel) {
    for (MapPoint p : {MapPoint{-1499, -1499}, MapPoint{-300.25f, 712.5f}, MapPoint{1234.75f, -17},
                       MapPoint{1499, 1499}}) {
        LatLon ll = MapToLatLon(p);
        MapPoint back = LatLonToMapPixels(ll.Latitude, ll.Longitude);
        // An offset went in and a pixel comes out, hence the 1500: -300.25 should return as about
        // 1199.75.
        EXPECT_NEAR(back.X, p.X + 1500, 0.25) << p.X;
        EXPECT_NEAR(back.Y, p.Y + 1500, 0.25) << p.Y;
    }
}

}  // namespace
}  // namespace engine
