// A well-behaved source for the sweep's scenarios: one source listed, every
// request answered as a plain scanner would, an image of three strips;
// except that one chosen fallible call fails.
#ifndef KORVANE_RELIABILITY_GOOD_SOURCE_H
#define KORVANE_RELIABILITY_GOOD_SOURCE_H

#include "model.h"
#include "sweep.h"

namespace testhost {
namespace sweep {

constexpr const char* kSourceName = "Sweep Scanner";

class GoodSource : public testhost::model::Drawer {
public:
    GoodSource(Point point, int n, const Scenario& scenario)
        : point_(point),
          n_(n),
          onReady_(scenario.onReady),
          pagesLeft_(scenario.batchPages),
          reenterDuring_(scenario.reenterDuring),
          strips_(scenario.strips) {}

    testhost::model::Answer DrawAnswer(const testhost::model::Model& m, int mgr, const testhost::Triplet& t,
                             const testhost::model::Fields& in) override;
    bool DrawReaction(const testhost::model::Model&, int, TW_UINT16 code, int depth, int index, testhost::model::Op& op) override;
    bool Fails(testhost::model::Fallible f) override;

    int Count(Point p) const { return counts_[static_cast<int>(p)]; }
    // A second failure in the same run: the Nth call of another point.
    void AlsoFail(Point p, int n) {
        point2_ = p;
        n2_ = n;
    }

private:
    bool Take(Point p);

    Point point_;
    int n_;
    std::vector<testhost::model::Op> onReady_;
    int counts_[static_cast<int>(Point::kCount)] = {};
    int strip_ = 0;
    int pagesLeft_ = 0;  // a batch's pages not yet ended; 0: no batch
    testhost::Triplet reenterDuring_;
    bool reentered_ = false;
    int strips_;
    Point point2_ = Point::None;
    int n2_ = 0;
};

}  // namespace sweep
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_GOOD_SOURCE_H
