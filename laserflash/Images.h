// The two images of an upgrade, read and checked before any port is touched: the XDATA file
// (its 768 bytes from 0xF400 are written) and the FLASH file (written from address 0). A file
// that cannot be an image is refused with the reason in English; so is one the window would ask
// about because it is far too small for its area (nobody is there to ask).
#pragma once

#include "ImageTransfer.h"

#include <QString>
#include <optional>

namespace laserflash {

struct UpgradeImages {
    image::UpgradeImage xdata;
    image::UpgradeImage flash;
};

struct ImageCheck {
    std::optional<UpgradeImages> images;
    QString refusal; // "XDATA image FILE: reason", when refused
};

ImageCheck ReadImages(const QString &xdataPath, const QString &flashPath);

} // namespace laserflash
