#pragma once
// The audio of a movie as absolute amplitudes at a fixed rate of subsamples a second (the
// waveform's data), with a pyramid of coarser levels for wider views. Loading and the
// pyramid run on the background queue; the callback then fires there (once after loading,
// once after the pyramid), and readers on the main thread look only after it has fired.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QXSubsamples {
 public:
  struct MipMap {
    std::vector<float> samples;
    double sampleWidth = 0;
  };
  using Callback = std::function<void()>;

  // Asks the file for its sample rate (a WAV file); with one, loads it in the background
  // and builds the pyramid, calling callback after each. Without one nothing loads and the
  // callback is never called. reductionFactor below 1 counts as 1.
  QXSubsamples(const std::filesystem::path& url, int reductionFactor, Callback callback);
  // Loads on the calling thread (a caller already in the background), pyramid included,
  // without a callback. cancel (may be null) stops the reading between blocks.
  static std::shared_ptr<QXSubsamples> loadNow(const std::filesystem::path& url,
                                               int reductionFactor,
                                               const std::atomic<bool>* cancel = nullptr);
  // From amplitudes already reduced (tests, tools), pyramid built.
  QXSubsamples(std::vector<float> subsamples, int reductionFactor, int audioFrequency);
  ~QXSubsamples();

  // Absent until loading has finished (empty when the file could not be read).
  std::optional<std::vector<float>> subsamples() const;
  std::vector<MipMap> mipMaps() const;
  int reductionFactor() const { return reductionFactor_; }
  std::optional<int> audioFrequency() const { return audioFrequency_; }
  double timeUnit() const { return timeUnit_; }
  bool isLoaded() const;

  // The pyramid level for a width: the first level whose next level is coarser than it.
  int chooseLevel(double width) const;
  // The amplitude at a time (seconds); without a width from the subsamples, with one from
  // the chosen level. No value before loading, before 0 or at or past the end.
  std::optional<float> getSample(double time, std::optional<double> width = std::nullopt) const;

 private:
  struct State;
  explicit QXSubsamples(int reductionFactor);  // nothing loaded, no rate
  static void load(const std::shared_ptr<State>& state, const std::filesystem::path& url,
                   const std::atomic<bool>* cancel);
  static void buildPyramid(State& state);

  int reductionFactor_ = 300;
  std::optional<int> audioFrequency_;
  double timeUnit_ = 1.0 / 300;
  std::shared_ptr<State> state_;
};
