#pragma once
// The frame a thread is decoding right now for a per-frame cache entry. The frame observer
// (QXFrameHarvest) runs on the decoding thread; when it meets the requested frame it makes
// the value once and hands it back here, instead of writing it into the cache entry that
// the requesting thread is still computing.

#include <optional>
#include <string>
#include <vector>

#include "platform/kit/Geometry.h"
#include "platform/vision/FeaturePrint.h"

struct QXFrameRequest {
  std::string key;  // "FPO:" + time or "COLORLIST:" + time
  double time = -1;  // of the requested frame
  std::optional<QXRect> normalizedAnalysisRect;
  QXSize colorImageSize{3, 2};
  bool delivered = false;  // the observer filled the value below
  std::optional<FeaturePrint> fpo;
  std::vector<QXColor> colorList;

  // The request of the calling thread, or null.
  static QXFrameRequest* current();

  // Makes a request current on this thread for its lifetime.
  class Scope {
   public:
    explicit Scope(QXFrameRequest& request);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    QXFrameRequest* previous_;
  };
};
