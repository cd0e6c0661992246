#include "soundexport/loaded_sound.h"

#include <utility>

namespace soundexport {

std::shared_ptr<LoadedSound> LoadedSound::Load(std::string path) {
  // The identity is taken first: a file replaced between the two is then
  // told by the next check, never taken for the one measured.
  std::optional<filesafe::FileIdentity> identity = filesafe::IdentifyFile(path);
  media::MediaResult<std::unique_ptr<media::Movie>> opened = media::OpenMovieFile(path);
  media::MediaResult<media::SoundFacts> measured =
      opened ? media::MeasureSound(**opened) : std::unexpected(opened.error());
  return std::make_shared<LoadedSound>(std::move(path), std::move(identity), std::move(opened),
                                       std::move(measured));
}

LoadedSound::LoadedSound(std::string path, std::optional<filesafe::FileIdentity> identity,
                         media::MediaResult<std::unique_ptr<media::Movie>> opened,
                         media::MediaResult<media::SoundFacts> measured)
    : m_path(std::move(path)), m_identity(std::move(identity)), m_facts(std::move(measured)) {
  if (opened) {
    m_movie = std::move(*opened);
  } else {
    m_openError = std::move(opened.error());
  }
}

bool LoadedSound::StillImage() const {
  return m_movie != nullptr && m_movie->Route() == media::MovieRoute::StillImage;
}

bool LoadedSound::Unchanged() const { return !m_identity || filesafe::IdentifyFile(m_path) == m_identity; }

}  // namespace soundexport
