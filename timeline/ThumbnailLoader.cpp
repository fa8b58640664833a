#include "timeline/ThumbnailLoader.h"

#include <QTransform>

#include "platform/kit/Dispatch.h"
#include "platform/media/ThumbnailReader.h"

struct ThumbnailLoader::State {
  std::filesystem::path url;
  Sink sink;  // main thread only; cleared when the loader goes
  std::atomic<bool> cancelled{false};
  std::atomic<std::uint64_t> delivered{0};

  std::mutex mutex;  // guards wanted, size and running
  std::deque<double> wanted;
  QSize size;
  bool running = false;  // a background job is reading

  // Only the background job touches the reader (one job runs at a time).
  std::unique_ptr<media::ThumbnailReader> reader;
  bool readerFailed = false;
};

ThumbnailLoader::ThumbnailLoader(const std::filesystem::path& url, Sink sink)
    : state_(std::make_shared<State>()) {
  state_->url = url;
  state_->sink = std::move(sink);
}

ThumbnailLoader::~ThumbnailLoader() {
  state_->cancelled = true;
  state_->sink = nullptr;
  std::lock_guard lock(state_->mutex);
  state_->wanted.clear();
}

std::uint64_t ThumbnailLoader::delivered() const { return state_->delivered.load(); }

void ThumbnailLoader::request(const std::vector<double>& times, QSize displaySize) {
  std::lock_guard lock(state_->mutex);
  state_->wanted.assign(times.begin(), times.end());
  state_->size = displaySize;
  if (state_->running || state_->wanted.empty()) return;
  state_->running = true;
  Queue::executeUtility([state = state_] { work(state); });
}

void ThumbnailLoader::work(const std::shared_ptr<State>& state) {
  for (;;) {
    double time = 0;
    QSize size;
    {
      std::lock_guard lock(state->mutex);
      if (state->cancelled || state->wanted.empty() || state->readerFailed) {
        state->running = false;
        return;
      }
      time = state->wanted.front();
      state->wanted.pop_front();
      size = state->size;
    }
    if (!state->reader) {
      state->reader = media::ThumbnailReader::open(state->url);
      if (!state->reader) {
        std::lock_guard lock(state->mutex);
        state->readerFailed = true;
        continue;
      }
    }
    // The stored picture is read at the size that turns into the shown one.
    const int turns = ((state->reader->rotation() % 360 + 360) % 360) / 90;
    const QSize stored = turns % 2 ? size.transposed() : size;
    const auto thumbnail = state->reader->keyFrameThumbnail(time, stored.width(), stored.height());
    if (!thumbnail) continue;
    const QXImage& pixels = thumbnail->image;
    const std::vector<std::uint8_t> rgb = pixels.rgb();
    if (rgb.size() != std::size_t(pixels.width()) * std::size_t(pixels.height()) * 3) continue;
    QImage image = QImage(rgb.data(), pixels.width(), pixels.height(), pixels.width() * 3,
                          QImage::Format_RGB888)
                       .copy();
    if (turns) image = image.transformed(QTransform().rotate(90.0 * turns));
    state->delivered++;
    XMain::execute(true, [state, time, image = std::move(image)] {
      if (!state->cancelled && state->sink) state->sink(time, image);
    });
  }
}
