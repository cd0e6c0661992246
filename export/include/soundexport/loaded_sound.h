// A sound file as loaded for saving: identified, opened and measured once.
// The opening is kept, so every span saved or heard from it is cut from the
// file that was measured, and Save can tell whether the file on disk is still
// the one loaded. The dialog's load and the command line's convert and play
// --as-saved all start here.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "filesafe/file_policy.h"
#include "media/result_codes.h"
#include "media/sound_movie.h"

namespace soundexport {

class LoadedSound {
 public:
  // Identifies path, opens it as a movie and measures its sound. Never fails
  // as a whole: what did not work is kept, for Save and the front ends to say.
  static std::shared_ptr<LoadedSound> Load(std::string path);

  // A loaded sound from its parts. measured is why the sound was not
  // measured when it was not; then a span saved from it is not judged
  // against a length, and the export says what is wrong with it.
  LoadedSound(std::string path, std::optional<filesafe::FileIdentity> identity,
              media::MediaResult<std::unique_ptr<media::Movie>> opened,
              media::MediaResult<media::SoundFacts> measured);

  const std::string& Path() const { return m_path; }
  // The movie the file opened as, or nullptr; then OpenError says why.
  media::Movie* Movie() const { return m_movie.get(); }
  const media::MediaError& OpenError() const { return m_openError; }
  // The facts of its sound, or why there are none: the opening's failure, a
  // still image, no sound track.
  const media::MediaResult<media::SoundFacts>& Facts() const { return m_facts; }
  bool StillImage() const;
  // Whether the file is still the one loaded (true when its identity could
  // not be taken when it was).
  bool Unchanged() const;

 private:
  std::string m_path;
  std::optional<filesafe::FileIdentity> m_identity;
  std::unique_ptr<media::Movie> m_movie;
  media::MediaError m_openError;
  media::MediaResult<media::SoundFacts> m_facts;
};

}  // namespace soundexport
