// Which of the faults filed against the C interface and the classes the
// library has mended, by the number the fault has in its issue. The model
// predicts the mended behaviour of each one listed and the old behaviour
// of the rest (or the walk does not draw the step at all), so that the
// default walk stays green while a mend is outstanding.
// KORVANE_MODEL_MENDED ("all", or numbers separated by commas) adds to the
// built-in list: with "all" the walk checks every fault and fails until
// each is mended.
#ifndef KORVANE_RELIABILITY_MENDED_H
#define KORVANE_RELIABILITY_MENDED_H

namespace testhost {
namespace model {

// 1: a close request during MSG_ENABLEDS is kept for the next wait.
// 4: an uncompressed strip whose rows overrun the buffer is refused; the
//    C strip holds only the rows its bytes cover.
// 5: FetchData refuses a batch page that was not started.
// 6: the C interface's condition for the library's own strip check.
// 8: korvane_close_source asks whoever failed for the condition.
// 9: a C call from a second thread is refused, nothing sent.
// 11: korvane_get_image_info before an image is ready sends nothing.
bool Mended(int fault);

}  // namespace model
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_MENDED_H
