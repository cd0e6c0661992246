/*
 * Words the outcome of a save for the user. The result's outcome picks a sentence, and a refused
 * span is judged again from the times stored in the failure to find its own. Outcomes without a
 * sentence give nullopt, which callers must expect.
 */
#include "soundexport/save_messages.h"

#include "media/sound_movie.h"
#include "sounddb/sound_database.h"
#include "timetext/time_text.h"

namespace soundexport {

std::int32_t LongestSpanMs() {
  // Two bytes make one sample. The division to milliseconds rounds down, so the limit shown is
  // never more than what fits.
  const std::uint64_t samples = (sounddb::kMaxWaveBytes - media::kWaveHeaderBytes) / 2;
  return static_cast<std::int32_t>(samples * 1000 / static_cast<std::uint64_t>(media::kWaveRate));
}

// One frame at 44100 Hz reads "1 frame at 44100 Hz makes no sample at 11025 Hz"; the verb follows
// the frame count.
std::string NoSampleReason(std::int64_t frames, std::int32_t rate) {
  return std::to_string(frames) + (frames == 1 ? " frame at " : " frames at ") + std::to_string(rate) +
         (frames == 1 ? " Hz makes" : " Hz make") + " no sample at 11025 Hz";
}

std::optional<std::string> SpanProblemText(std::int32_t startMs, std::int32_t endMs, std::int32_t lengthMs) {
  const auto time = [](std::int32_t ms) { return timetext::FormatTime(ms); };
  switch (media::JudgeSpan(startMs, endMs, lengthMs)) {
    case media::SpanFault::StartsPastEnd:
      return "The selection starts at or after the end of the sound: Start is " + time(startMs) +
             ", the sound ends at " + time(lengthMs) + ".";
    case media::SpanFault::Empty:
      // The same fault covers two cases, and quoting one time for both ends is right only when
      // they are equal.
      if (startMs == endMs) return "The selection is empty: Start and End are both " + time(startMs) + ".";
      // Start before End, but the span selects nothing in movie time.
      return "The selection is empty: Start " + time(startMs) + " and End " + time(endMs) +
             " are less than 1/600 s apart, the step in which times are taken.";
    case media::SpanFault::Inverted:
      return "The selection is inverted: Start " + time(startMs) + " comes after End " + time(endMs) + ".";
    case media::SpanFault::None: break;
  }
  return std::nullopt;
}

std::optional<std::string> SaveMessageText(const SaveResult& result) {
  if (result) return "The sound was successfully converted.";
  const SaveFailure& failure = result.error();
  switch (failure.outcome) {
    case SaveOutcome::NoFile: return "Choose a sound file before saving.";
    case SaveOutcome::SpanRefused:
      // OnSavePrc also refuses a span whose expected WAVE holds no sample. It records frames and
      // rate then, but no times, so none can be quoted here.
      if (failure.spanFault == media::SpanFault::None)
        return "The selection is empty: it is shorter than one sample at 11025 Hz.";
      // This works only if the failure carries all three times that were judged, as SpanFailed
      // fills them in.
      return SpanProblemText(failure.startMs, failure.endMs, failure.lengthMs);
    case SaveOutcome::SoundChanged:
      return "The sound file has changed since it was loaded.  Please choose it again.";
    case SaveOutcome::TooLong:
      return "The selection is too long for a Palm sound database: at most " + timetext::FormatTime(LongestSpanMs()) +
             " can be saved.";
    case SaveOutcome::OutputRefused:
      // The detail has to start with a verb to read on after "it", as in "it is a folder; name the
      // output file".
      return "The sound cannot be saved as " + failure.output + ": it " + failure.detail + ".";
    case SaveOutcome::NoTempFile: return "Unable to create temporary file.";
    case SaveOutcome::ConversionFailed:
      return "There was error converting the audio file.  Please try a different file.";
    case SaveOutcome::WriteFailed: return "There was an error writing the PRC file.";
    // Listed one by one instead of under a default, so that a compiler's switch warning can point
    // out a newly added outcome.
    case SaveOutcome::StillImage:
    case SaveOutcome::NotAMovie:
    case SaveOutcome::Cancelled:
    case SaveOutcome::EmptyExport:
    case SaveOutcome::Stopped:
    case SaveOutcome::Done: break;
  }
  return std::nullopt;
}

}  // namespace soundexport
