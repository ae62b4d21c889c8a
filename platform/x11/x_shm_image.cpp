/*
 * Keeps one root-window-sized ZPixmap image whose pixels live in a System V shared memory segment
 * attached by both this process and the X server. Create checks for MIT-SHM and the root size.
 * Attach then builds the image, the segment and the server's attachment, and proves them with one
 * Fetch. Fetch asks the server to write the whole root window into the segment. The destructor
 * undoes what Attach reached, detaching on the server side only when attached_ holds and the
 * connection still works.
 */
#include "platform/x11/x_shm_image.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/x11/x_connection.h"

namespace lanternix::platform {

namespace {

// shmat signals failure with (void*)-1, not with null.
void* const kNoAttachment = reinterpret_cast<void*>(-1);

}  // namespace

std::unique_ptr<XShmImage> XShmImage::Create(std::shared_ptr<XConnection> connection) {
  const XLibrary& x = connection->Library();
  if (!x.HasShm() || connection->Broken() || !x.shmQueryExtension(connection->Get())) {
    return nullptr;
  }
  unsigned width = 0;
  unsigned height = 0;
  unsigned depth = 0;
  if (!connection->RootGeometry(width, height, depth)) return nullptr;
  std::unique_ptr<XShmImage> image(new XShmImage(std::move(connection)));
  if (!image->Attach(width, height)) return nullptr;
  return image;
}

bool XShmImage::Attach(unsigned width, unsigned height) {
  const XLibrary& x = connection_->Library();
  Display* display = connection_->Get();
  const int screen = x.defaultScreen(display);
  image_ = x.shmCreateImage(display, x.defaultVisual(display, screen),
                            static_cast<unsigned>(x.defaultDepth(display, screen)), ZPixmap,
                            nullptr, &segment_, width, height);
  if (image_ == nullptr) return false;
  // The segment holds every row including its padding: 1080 rows of 7680 bytes need 8294400 bytes.
  const std::size_t size = static_cast<std::size_t>(image_->bytes_per_line) * image_->height;
  segment_.shmid = ::shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (segment_.shmid < 0) return false;
  void* address = ::shmat(segment_.shmid, nullptr, 0);
  if (address == kNoAttachment) {
    ::shmctl(segment_.shmid, IPC_RMID, nullptr);
    return false;
  }
  segment_.shmaddr = static_cast<char*>(address);
  image_->data = segment_.shmaddr;
  segment_.readOnly = False;
  // attached_ ends true only when both the server attach call and the first fetch succeed.
  attached_ = x.shmAttach(display, &segment_) != 0;
  // A server that cannot reach the segment (a remote display) fails the first fetch.
  attached_ = attached_ && Fetch();
  // Marked for removal once the server has attached it: the segment goes when both sides
  // have detached, whatever happens to this process.
  ::shmctl(segment_.shmid, IPC_RMID, nullptr);
  return attached_;
}

XShmImage::~XShmImage() {
  const XLibrary& x = connection_->Library();
  if (attached_ && !connection_->Broken()) {
    x.shmDetach(connection_->Get(), &segment_);
    // XSync waits until the server has handled the detach, before this process lets go of the
    // segment below.
    x.sync(connection_->Get(), False);
  }
  if (image_ != nullptr) XDestroyImage(image_);  // the record only: its pixels are the segment
  // Detached last, after the server's side and the image record are gone.
  if (segment_.shmaddr != nullptr) ::shmdt(segment_.shmaddr);
}

bool XShmImage::Fetch() {
  const XLibrary& x = connection_->Library();
  // The fetch always starts at (0, 0) and uses the image's own size, so a root window smaller than
  // the image makes the call fail.
  return !connection_->Broken() &&
         x.shmGetImage(connection_->Get(), connection_->Root(), image_, 0, 0, AllPlanes) != 0;
}

}  // namespace lanternix::platform
