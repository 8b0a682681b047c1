// Memory-buffered transfer against the scripted source: strips assembled
// back into the image, the block the source sees, and every way an image
// can end.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "manager_fixture.h"

using namespace testhost;

namespace {

using MemManager = testhost::MemProbe<CMemBufDSManager>;

// Fixture for a manager of the memory-transfer kind, wrapped in MemProbe so the tests can read and
// set its inner fields (imageBlock, xferActive, xferDone). Its helpers stop at the point where a
// buffer is lent and no strip has been asked for yet.
class MemoryTransfer : public testhost::ManagerFixture<MemManager> {
protected:
    // A ready transfer of `image`, started; log cleared.
    void StartImageOf(const Image& image) {
        // The image is set before the source gets ready. Clearing the log last drops the
        // kSetupMemXfer that StartImage sent, so a test using this helper sees only what follows.
        dsm().SetImage(image);
        MakeReady();
        ASSERT_TRUE(manager->StartImage());
        dsm().ClearLog();
    }
    // A row is 100 columns of 3 bytes, so a full strip is 4 * 300 = 1200 bytes. The strips start
    // at rows 0, 4 and 8, and the third one, 2 rows, is the one answered with TWRC_XFERDONE.
    static Image SmallImage() {
        Image image;
        image.columns = 100;
        image.bytesPerRow = 300;
        image.rows = 10;
        image.rowsPerStrip = 4;  // strips of 4, 4 and 2 rows
        return image;
    }
};

// OpenDS of this manager kind adds one step to opening a source: once kOpenDs has succeeded it
// sets ICAP_XFERMECH to TWSX_MEMORY, addressed to the source just opened.
TEST_F(MemoryTransfer, OpenSelectsMemoryTransferWithAOneValueContainer) {
    ASSERT_TRUE(manager->OpenDS(testhost::kSourceName));
    ASSERT_EQ(Sent(), (std::vector<Triplet>{kGetFirst, kOpenDs, kCapSet}));
    // The ASSERT above guarantees that a kCapSet was logged, so there is a call to dereference
    // here.
    const Call& set = *dsm().Last(kCapSet);
    const TW_CAPABILITY cap = set.RecordAs<TW_CAPABILITY>();
    EXPECT_EQ(cap.Cap, ICAP_XFERMECH);
    EXPECT_EQ(cap.ConType, TWON_ONEVALUE);
    EXPECT_EQ(set.container, OneValueBytes(TWTY_UINT16, TWSX_MEMORY));
    ASSERT_TRUE(set.hasDest);
    EXPECT_EQ(set.dest.Id, manager->dsIdentity.Id);
    EXPECT_TRUE(manager->DSIsOpen());
    EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);
}

// Opening and selecting memory transfer succeed or fail together for the caller. TWRC_CHECKSTATUS
// is enough to count as a refusal; OpenDS then closes the source itself and returns FALSE.
TEST_F(MemoryTransfer, ASourceRefusingMemoryTransferIsClosedAgain) {
    struct Case {
        const char* name;
        bool closeRefused;
        BOOL openAfter;
        // The refused close has to be the last case: it leaves the source open, and an OpenDS
        // after it would be turned down as out of order.
        TW_UINT16 status;
    } cases[] = {{"close works", false, FALSE, TWRC_SUCCESS}, {"close refused", true, TRUE, TWRC_FAILURE}};
    for (const Case& c : cases) {
        dsm().ClearLog();
        dsm().QueueResult(kCapSet, TWRC_CHECKSTATUS);
        if (c.closeRefused) {
            dsm().QueueResult(kCloseDs, TWRC_FAILURE);
        }
        EXPECT_FALSE(manager->OpenDS(testhost::kSourceName)) << c.name;
        EXPECT_EQ(Sent(), (std::vector<Triplet>{kGetFirst, kOpenDs, kCapSet, kCloseDs})) << c.name;
        EXPECT_EQ(manager->DSIsOpen(), c.openAfter) << c.name;
        // After a successful close the status reads TWRC_SUCCESS although OpenDS returned FALSE,
        // so a caller has to go by the return value here and not by the status.
        EXPECT_EQ(manager->GetTWStatus(), c.status) << c.name << ": the close's code, not the set's";
    }
    // Closes the source that the second case left open; the queued failure was used up by the
    // close inside OpenDS.
    EXPECT_TRUE(manager->CloseDS());
}

// The refusal comes from the manager's own state, before the source is looked up, so the source
// already open keeps its settings and sees no second capability request.
TEST_F(MemoryTransfer, OpenWhileOpenSendsNoCapability) {
    Open();
    EXPECT_FALSE(manager->OpenDS(testhost::kSourceName));
    EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
    EXPECT_TRUE(dsm().Calls().empty());
}

// Runs the full order of calls a host makes, from OpenDS to CloseDS, and rebuilds the image from
// the strips by their YOffset and not by their order of arrival.
TEST_F(MemoryTransfer, AWholeImageCrossesInStripsByteForByte) {
    // Six megabytes of RGB in strips of whatever fits the preferred buffer.
    Image image;
    image.columns = 1000;
    image.bytesPerRow = 3000;
    image.rows = 2000;
    dsm().SetImage(image);
    // The preferred 64 KiB lies between the minimum and the maximum, so it becomes the buffer
    // size. It holds 65536 / 3000 = 21 whole rows, or 63000 bytes.
    dsm().SetSetupMemXfer(3000, 1 << 20, 64 * 1024);
    // With no further image pending, EndImage ends the batch and releases the buffer, and
    // EndTransfer has just the disabling left to send.
    dsm().SetPendingCount(0);

    ASSERT_TRUE(manager->OpenDS(testhost::kSourceName));
    ASSERT_TRUE(manager->StartTransfer(FALSE));
    testhost::PumpWatchdog watchdog;
    // Posted before the wait because WaitTillDSReady pumps on this same thread. The watchdog ends
    // a wait that would otherwise hang, and its fired() check tells that apart from a real ready
    // event.
    ASSERT_TRUE(dsm().PostEvent(MSG_XFERREADY));
    ASSERT_TRUE(manager->WaitTillDSReady());
    ASSERT_FALSE(watchdog.fired());
    ASSERT_TRUE(manager->StartImage());

    std::vector<unsigned char> received(static_cast<std::size_t>(image.bytesPerRow) * image.rows, 0);
    std::vector<bool> rowSeen(image.rows, false);
    int strips = 0;
    void* buffer = nullptr;
    // FetchData returns null both at the end of the image and on a failure or cancel, so the
    // loop's end proves nothing by itself; the TWRC_XFERDONE check after it does.
    while (TW_IMAGEMEMXFER* strip = manager->FetchData()) {
        ASSERT_EQ(strip, &manager->imageBlock) << "the manager's own block";
        if (buffer == nullptr) {
            buffer = strip->Memory.TheMem;
        }
        ASSERT_EQ(strip->Memory.TheMem, buffer) << "one buffer for every strip";
        ASSERT_LE(strip->BytesWritten, strip->Memory.Length);
        ASSERT_EQ(strip->Compression, TWCP_NONE);
        ASSERT_EQ(strip->BytesWritten, strip->Rows * strip->BytesPerRow);
        // Has to come before rowSeen and received are indexed with YOffset + r, since both are
        // sized by the image's rows.
        ASSERT_LE(strip->YOffset + strip->Rows, image.rows);
        for (TW_UINT32 r = 0; r < strip->Rows; ++r) {
            // Refuses a row delivered twice. Together with the later check that no row is missing,
            // this shows that each row came exactly once.
            ASSERT_FALSE(rowSeen[strip->YOffset + r]);
            rowSeen[strip->YOffset + r] = true;
            std::memcpy(&received[static_cast<std::size_t>(strip->YOffset + r) * image.bytesPerRow],
                        static_cast<unsigned char*>(strip->Memory.TheMem) + r * strip->BytesPerRow,
                        strip->BytesPerRow);
        }
        ++strips;
    }
    EXPECT_EQ(manager->GetTWStatus(), TWRC_XFERDONE);
    ASSERT_TRUE(manager->EndImage());
    // The buffer lives across the strips and goes with the image, so a host must have copied what
    // it needs before EndImage.
    EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr);
    ASSERT_TRUE(manager->EndTransfer());
    ASSERT_TRUE(manager->CloseDS());

    // At most 21 rows fit a strip, so 2000 rows need at least 96 strips. The looser bound of 50
    // just proves that the image did not cross in a few large pieces.
    EXPECT_GT(strips, 50);
    for (TW_UINT32 row = 0; row < image.rows; ++row) {
        ASSERT_TRUE(rowSeen[row]) << "row " << row;
        for (TW_UINT32 offset = 0; offset < image.bytesPerRow; ++offset) {
            ASSERT_EQ(received[static_cast<std::size_t>(row) * image.bytesPerRow + offset],
                      ImageByte(row, offset))
                << "row " << row << " offset " << offset;
        }
    }
    std::vector<Triplet> expected{kGetFirst, kOpenDs, kCapSet, kEnableDs, kProcessEvent, kSetupMemXfer};
    // One kImageMemXfer per delivered strip and no more: the FetchData call that returned null and
    // ended the loop did not reach the source.
    expected.insert(expected.end(), static_cast<std::size_t>(strips), kImageMemXfer);
    expected.insert(expected.end(), {kEndXfer, kDisableDs, kCloseDs});
    EXPECT_EQ(Sent(), expected);
}

// TWON_DONTCARE values tell the source that it fills these fields in. What the application does
// state is the memory it lends: its size, its address and who owns it.
TEST_F(MemoryTransfer, TheFirstBlockCarriesDontCaresAndAnAppOwnedPointer) {
    dsm().SetSetupMemXfer(1024, 1 << 20, 5000);
    StartImageOf(SmallImage());
    ASSERT_NE(manager->FetchData(), nullptr);
    // The log holds the block as it went out, so the don't-care values are still there although
    // imageBlock itself already carries the source's answer.
    const TW_IMAGEMEMXFER sent = dsm().Last(kImageMemXfer)->RecordAs<TW_IMAGEMEMXFER>();
    EXPECT_EQ(sent.Compression, TWON_DONTCARE16);
    EXPECT_EQ(sent.BytesPerRow, TWON_DONTCARE32);
    EXPECT_EQ(sent.Columns, TWON_DONTCARE32);
    EXPECT_EQ(sent.Rows, TWON_DONTCARE32);
    EXPECT_EQ(sent.XOffset, TWON_DONTCARE32);
    EXPECT_EQ(sent.YOffset, TWON_DONTCARE32);
    EXPECT_EQ(sent.BytesWritten, TWON_DONTCARE32);
    EXPECT_EQ(sent.Memory.Flags, TWMF_APPOWNS | TWMF_POINTER);
    EXPECT_EQ(sent.Memory.Length, 5000u) << "the preferred size";
    EXPECT_NE(sent.Memory.TheMem, nullptr);
    // The source gets the address of imageBlock itself and writes into it directly. That is why
    // FetchData has to check the Memory fields after the call and put them back if they changed.
    EXPECT_EQ(dsm().Last(kImageMemXfer)->data, static_cast<void*>(&manager->imageBlock));
}

// The block is not reset between strips: only StartImage fills in the don't-care values. The
// second request therefore still shows the first strip's Rows of 4 and YOffset of 0.
TEST_F(MemoryTransfer, LaterBlocksCarryWhatTheSourceWroteBefore) {
    StartImageOf(SmallImage());
    // Copied by value, because the next FetchData has the source overwrite the same block.
    const TW_IMAGEMEMXFER first = *manager->FetchData();
    ASSERT_NE(manager->FetchData(), nullptr);
    const TW_IMAGEMEMXFER sentSecond = dsm().Last(kImageMemXfer)->RecordAs<TW_IMAGEMEMXFER>();
    EXPECT_EQ(std::memcmp(&first, &sentSecond, sizeof(first)), 0);
    EXPECT_EQ(sentSecond.Rows, 4u);
    EXPECT_EQ(sentSecond.YOffset, 0u);
}

// TWRC_XFERDONE arrives together with data, so the third FetchData still returns a strip and sets
// xferDone. That flag makes the next call return null without asking the source.
TEST_F(MemoryTransfer, TheLastStripComesWithDoneAndThenNothingIsAsked) {
    StartImageOf(SmallImage());
    ASSERT_NE(manager->FetchData(), nullptr);
    EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);
    EXPECT_FALSE(manager->xferDone);
    ASSERT_NE(manager->FetchData(), nullptr);
    TW_IMAGEMEMXFER* last = manager->FetchData();
    ASSERT_NE(last, nullptr) << "the strip that comes with TWRC_XFERDONE is delivered";
    EXPECT_EQ(last->Rows, 2u);
    EXPECT_EQ(last->YOffset, 8u);
    EXPECT_EQ(manager->GetTWStatus(), TWRC_XFERDONE);
    EXPECT_TRUE(manager->xferDone);
    EXPECT_EQ(dsm().CountOf(kImageMemXfer), 3u);
    // Asked twice to show that xferDone is not used up by the first null; it holds until EndImage
    // clears it.
    for (int again = 0; again < 2; ++again) {
        EXPECT_EQ(manager->FetchData(), nullptr);
        EXPECT_EQ(manager->GetTWStatus(), TWRC_XFERDONE);
    }
    EXPECT_EQ(dsm().CountOf(kImageMemXfer), 3u);
    ASSERT_TRUE(manager->EndImage());
    EXPECT_FALSE(manager->xferDone);
}

TEST_F(MemoryTransfer, OutOfOrderCallsAreRefusedWithoutACall) {
    // Before any ready event.
    OpenAndEnable();
    // 42 is a marker that no call here would set. It shows that StartImage, refused before the
    // ready event, leaves the status alone, while the FetchData below sets TWCC_SEQERROR.
    manager->twStatus = 42;
    // Set on purpose, so the check below proves that a refused StartImage clears the flag and does
    // not merely find it false.
    manager->xferActive = TRUE;
    EXPECT_FALSE(manager->StartImage());
    EXPECT_FALSE(manager->xferActive);
    EXPECT_EQ(manager->GetTWStatus(), 42);
    EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr) << "nothing allocated";
    EXPECT_EQ(manager->FetchData(), nullptr);
    EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
    // Ready, but StartImage never called: no buffer to lend.
    Deliver(MSG_XFERREADY);
    dsm().ClearLog();
    // Being ready is not enough for FetchData: without StartImage there is no buffer, and a
    // request would hand the source a null pointer. It is refused before any call is made.
    EXPECT_EQ(manager->FetchData(), nullptr);
    EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
    EXPECT_TRUE(dsm().Calls().empty());
    EXPECT_FALSE(dsm().SawNullBuffer());
    // The ready event alone leaves a transfer outstanding, so EndImage is valid, and needed, even
    // when StartImage was never called.
    ASSERT_TRUE(manager->EndImage());
}

// A cancel stops the strips but does not end the image. The host still owes one EndImage, which
// releases the buffer; a second one has nothing left to end and is out of order.
TEST_F(MemoryTransfer, CancelInTheSourceLeavesTheImageToBeEnded) {
    dsm().SetCancelAtStrip(2);
    StartImageOf(SmallImage());
    ASSERT_NE(manager->FetchData(), nullptr);
    EXPECT_EQ(manager->FetchData(), nullptr);
    EXPECT_EQ(manager->GetTWStatus(), TWRC_CANCEL);
    EXPECT_FALSE(manager->xferDone);
    EXPECT_NE(manager->imageBlock.Memory.TheMem, nullptr) << "held until the image ends";
    ASSERT_TRUE(manager->EndImage());
    EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr);
    EXPECT_FALSE(manager->EndImage());
    EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
}

// Unlike a StartImage refused for being too early, one refused by the source leaves xferActive
// set. The source still has a transfer pending, and EndImage must close it with kEndXfer.
TEST_F(MemoryTransfer, ARefusedBufferSetupLeavesTheTransferOutstanding) {
    dsm().SetImage(SmallImage());
    MakeReady();
    dsm().QueueResult(kSetupMemXfer, TWRC_FAILURE);
    EXPECT_FALSE(manager->StartImage());
    EXPECT_EQ(manager->GetTWStatus(), TWRC_FAILURE);
    EXPECT_TRUE(manager->xferActive);
    EXPECT_TRUE(manager->DSIsReady());
    EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr);
    EXPECT_EQ(manager->FetchData(), nullptr);
    EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
    EXPECT_FALSE(dsm().SawNullBuffer());
    ASSERT_TRUE(manager->EndImage());
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kSetupMemXfer, kEndXfer}));
}

// With no source open there is nobody to ask for buffer sizes, so the caller's block comes back
// without memory and has nothing to free.
TEST_F(MemoryTransfer, PrepareWithoutASourceIsOutOfOrder) {
    TW_IMAGEMEMXFER block{};
    EXPECT_FALSE(manager->PrepareImageBlock(block));
    EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
    EXPECT_EQ(block.Memory.TheMem, nullptr);
    EXPECT_TRUE(dsm().Calls().empty());
}

// Both calls wind down from the middle of an image in the order TWAIN asks for: end the transfer,
// disable, then close. The buffer goes along the way without an EndImage from the host.
TEST_F(MemoryTransfer, EndingTheSourceMidImageReleasesTheBuffer) {
    struct Case {
        const char* name;
        bool close;
        std::vector<Triplet> sent;
    } cases[] = {{"EndTransfer", false, {kEndXfer, kDisableDs}},
                 {"CloseDS", true, {kEndXfer, kDisableDs, kCloseDs}}};
    for (const Case& c : cases) {
        // EndTransfer leaves the source open, so the second case starts from the source the first
        // one opened.
        if (!manager->DSIsOpen()) {
            ASSERT_TRUE(manager->OpenDS(testhost::kSourceName));
        }
        dsm().SetImage(SmallImage());
        ASSERT_TRUE(manager->StartTransfer(FALSE));
        Deliver(MSG_XFERREADY);
        ASSERT_TRUE(manager->StartImage());
        ASSERT_NE(manager->FetchData(), nullptr);
        dsm().ClearLog();
        EXPECT_TRUE(c.close ? manager->CloseDS() : manager->EndTransfer()) << c.name;
        EXPECT_EQ(Sent(), c.sent) << c.name;
        EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr) << c.name;
    }
}

// While kEndXfer is refused the source may still be in the transfer, so the memory lent to it must
// stay. The queued failure applies once, and the repeated EndImage succeeds and frees the buffer.
TEST_F(MemoryTransfer, AFailedEndImageKeepsTheBuffer) {
    StartImageOf(SmallImage());
    ASSERT_NE(manager->FetchData(), nullptr);
    dsm().QueueResult(kEndXfer, TWRC_FAILURE);
    EXPECT_FALSE(manager->EndImage());
    EXPECT_NE(manager->imageBlock.Memory.TheMem, nullptr);
    EXPECT_TRUE(manager->DSIsReady());
    ASSERT_TRUE(manager->EndImage());
    EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr);
}

// A second StartImage asks for the sizes again and allocates anew, without ending the transfer in
// between. The earlier buffer has to be freed there, as imageBlock keeps just one pointer.
TEST_F(MemoryTransfer, StartingTheSameImageAgainReplacesTheBuffer) {
    StartImageOf(SmallImage());
    ASSERT_TRUE(manager->StartImage());
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kSetupMemXfer}));
    EXPECT_NE(manager->imageBlock.Memory.TheMem, nullptr);
    ASSERT_TRUE(manager->EndImage());  // the sanitizers see any buffer lost
}

// The destructor sends kCloseDsm but no kEndXfer, kDisableDs or kCloseDs, so its freeing of the
// buffer cannot depend on the calls that normally end an image.
TEST_F(MemoryTransfer, DestroyingTheManagerMidImageReleasesTheBuffer) {
    StartImageOf(SmallImage());
    ASSERT_NE(manager->FetchData(), nullptr);
    manager.reset();  // the sanitizers see any buffer lost
    EXPECT_EQ(Sent(), (std::vector<Triplet>{kImageMemXfer, kCloseDsm}));
}

// A source that writes outside the contract of the block.
struct Hostile {
    const char* name;
    // Called after the handler has written a valid block, so a case changes just the fields it is
    // about.
    void (*spoil)(TW_IMAGEMEMXFER&);
};

// What FetchData holds a strip to: the Memory fields come back as lent, BytesWritten fits the
// buffer, and for uncompressed data Rows * BytesPerRow fits as well. A breach turns even
// TWRC_XFERDONE into TWRC_FAILURE.
TEST_F(MemoryTransfer, AStripThatBreaksTheBlockIsTheSourcesFailure) {
    // Static, so the lambdas can name it without a capture and still convert to the plain function
    // pointer in Hostile.
    static unsigned char elsewhere[16];
    const Hostile cases[] = {
        {"more bytes than the buffer", [](TW_IMAGEMEMXFER& b) { b.BytesWritten = b.Memory.Length + 1; }},
        {"another buffer", [](TW_IMAGEMEMXFER& b) { b.Memory.TheMem = elsewhere; }},
        {"another length", [](TW_IMAGEMEMXFER& b) { b.Memory.Length *= 2; }},
        {"other flags", [](TW_IMAGEMEMXFER& b) { b.Memory.Flags = TWMF_DSOWNS | TWMF_HANDLE; }},
        {"rows beyond the buffer",
         [](TW_IMAGEMEMXFER& b) {
             // Two rows of half the buffer plus one byte: with a length of 8192 that is 2 * 4097 =
             // 8194. BytesWritten stays 1, so the row check alone can catch this.
             b.Rows = 2;
             b.BytesPerRow = b.Memory.Length / 2 + 1;
         }},
        {"rows whose span wraps in 32 bits",
         [](TW_IMAGEMEMXFER& b) {
             // 0x10000 * 0x10000 is 2 to the power of 32, which becomes 0 in 32 bits and would
             // seem to fit. The product has to be taken in a wider type.
             b.Rows = 0x10000;
             b.BytesPerRow = 0x10000;
         }},
        {"compressed, more bytes than the buffer",
         [](TW_IMAGEMEMXFER& b) {
             // Compression lifts the check on rows but not the one on BytesWritten.
             b.Compression = TWCP_PACKBITS;
             b.BytesWritten = b.Memory.Length + 1;
         }},
        {"JPEG, more bytes than the buffer",
         [](TW_IMAGEMEMXFER& b) {
             b.Compression = TWCP_JPEG;
             b.Rows = TWON_DONTCARE32;
             b.BytesWritten = b.Memory.Length + 1;
         }},
    };
    for (const Hostile& c : cases) {
        // True on the first pass only. EndImage leaves the source open and enabled, so a new ready
        // event is enough to start the next case.
        if (!manager->DSIsOpen()) {
            ASSERT_TRUE(manager->OpenDS(testhost::kSourceName));
            ASSERT_TRUE(manager->StartTransfer(FALSE));
        }
        Deliver(MSG_XFERREADY);
        ASSERT_TRUE(manager->StartImage());
        // Taken before the source sees the block, as the record of what FetchData must restore.
        const TW_MEMORY lent = manager->imageBlock.Memory;
        auto spoil = c.spoil;
        dsm().SetHandler(kImageMemXfer,
                         [spoil](const Call&, TW_IDENTITY*, TW_IDENTITY*, TW_MEMREF data) -> TW_UINT16 {
                             auto& block = *static_cast<TW_IMAGEMEMXFER*>(data);
                             block.Compression = TWCP_NONE;
                             block.Rows = 1;
                             block.BytesPerRow = 1;
                             block.BytesWritten = 1;
                             spoil(block);
                             return TWRC_XFERDONE;
                         });
        EXPECT_EQ(manager->FetchData(), nullptr) << c.name;
        EXPECT_EQ(manager->GetTWStatus(), TWRC_FAILURE) << c.name;
        EXPECT_FALSE(manager->xferDone) << c.name;
        // EndImage frees whatever pointer imageBlock holds. Without the restoring it would be
        // given the source's pointer, and the manager's own buffer would be lost.
        EXPECT_EQ(manager->imageBlock.Memory.TheMem, lent.TheMem) << c.name << ": our buffer, restored";
        EXPECT_EQ(manager->imageBlock.Memory.Length, lent.Length) << c.name;
        ASSERT_TRUE(manager->EndImage()) << c.name;  // frees the buffer it allocated
    }
}

// Inside the buffer: rows that the bytes written do not cover (a driver
// quirk), and compressed data, whose rows say nothing of its bytes.
TEST_F(MemoryTransfer, AStripInsideTheBufferIsDeliveredWhateverItsRowsSay) {
    const Hostile cases[] = {
        {"rows short of bytes",
         [](TW_IMAGEMEMXFER& b) {
             // Four rows of 256 bytes span 1024 while 512 were written. The span fits the buffer,
             // so the strip passes, and a host should go by BytesWritten for how much data is
             // there.
             b.Rows = 4;
             b.BytesWritten = b.BytesPerRow * 2;
         }},
        {"compressed rows past the buffer",
         [](TW_IMAGEMEMXFER& b) {
             b.Compression = TWCP_PACKBITS;
             // Times 256 bytes per row this is far beyond the buffer, but for packed data the
             // product has no meaning and is not checked.
             b.Rows = 0xFFFFFFFF;
             b.BytesWritten = b.Memory.Length;
         }},
        // A JPEG stream cut at the buffer's end: its rows cannot be told.
        {"JPEG of unknown rows",
         [](TW_IMAGEMEMXFER& b) {
             b.Compression = TWCP_JPEG;
             b.BytesPerRow = TWON_DONTCARE32;
             b.Rows = TWON_DONTCARE32;
             b.YOffset = TWON_DONTCARE32;
             b.BytesWritten = b.Memory.Length;
         }},
        {"exactly the buffer", [](TW_IMAGEMEMXFER& b) { b.Rows = b.Memory.Length / b.BytesPerRow; }},
    };
    for (const Hostile& c : cases) {
        StartImageOf(SmallImage());
        auto spoil = c.spoil;
        dsm().SetHandler(kImageMemXfer,
                         [spoil](const Call&, TW_IDENTITY*, TW_IDENTITY*, TW_MEMREF data) -> TW_UINT16 {
                             auto& block = *static_cast<TW_IMAGEMEMXFER*>(data);
                             block.Compression = TWCP_NONE;
                             // Differs from the 300 bytes per row of SmallImage: the block is
                             // measured against the buffer and not against the image.
                             block.BytesPerRow = 256;
                             block.Rows = 1;
                             block.BytesWritten = 256;
                             spoil(block);
                             return TWRC_XFERDONE;
                         });
        EXPECT_NE(manager->FetchData(), nullptr) << c.name;
        EXPECT_EQ(manager->GetTWStatus(), TWRC_XFERDONE) << c.name;
        ASSERT_TRUE(manager->EndImage()) << c.name;
        ASSERT_TRUE(manager->EndTransfer()) << c.name;
        // StartImageOf opens the source anew for each case, so the case has to close it.
        ASSERT_TRUE(manager->CloseDS()) << c.name;
    }
}

// Two managers; during the first one's DAT_IMAGEMEMXFER its source posts a
// close request to its event window and pumps, and the first manager's
// notification procedure takes a strip of the second. Each keeps the strip
// its own source wrote (an episode of the model walk, scripted).
namespace nested {

// A global, because the notification procedure is a plain function and cannot capture. It is null
// except during the one FetchData under test, and the procedure then does nothing.
MemManager* second = nullptr;

TW_UINT16 TakeTheOthersStrip(CDSManager*, TW_UINT16 message) {
    if (message == MSG_CLOSEDSREQ && second != nullptr) {
        EXPECT_NE(second->FetchData(), nullptr);
    }
    return 0;
}

}  // namespace nested

TEST_F(MemoryTransfer, AStripOfAnotherManagerTakenDuringTheSourcesCallLeavesThisOnesAlone) {
    auto other = std::make_unique<MemManager>(host.hwnd());
    for (MemManager* m : {manager.get(), other.get()}) {
        ASSERT_TRUE(m->OpenDS(testhost::kSourceName));
        ASSERT_TRUE(m->StartTransfer(FALSE));
        // Posted to the event window of this manager, since both are alive and the ready event
        // must reach the right one.
        ASSERT_TRUE(dsm().PostEventTo(m->hEventWnd, MSG_XFERREADY));
        PumpPending();
        ASSERT_TRUE(m->StartImage());
    }
    const TW_UINT32 firstApp = manager->appIdentity.Id;
    const HWND firstWindow = manager->hEventWnd;
    // Each source fills its strip with a byte of its own.
    dsm().SetHandler(kImageMemXfer, [firstApp, firstWindow](const Call&, TW_IDENTITY* origin, TW_IDENTITY*,
                                                            TW_MEMREF data) -> TW_UINT16 {
        auto& block = *static_cast<TW_IMAGEMEMXFER*>(data);
        // One handler serves both sources and tells them apart by the calling application's Id.
        // The nested call comes from the other manager, takes the false branch and so does not
        // pump again.
        const bool first = origin->Id == firstApp;
        block.Compression = TWCP_NONE;
        block.BytesPerRow = 100;
        block.Columns = 100;
        block.Rows = first ? 29 : 17;
        block.XOffset = 0;
        block.YOffset = 0;
        block.BytesWritten = block.Rows * block.BytesPerRow;
        std::memset(block.Memory.TheMem, first ? 0xA0 : 0xB1, block.BytesWritten);
        if (first) {
            // Sent after the strip is written: the pump makes the second manager fetch 17 rows of
            // 0xB1 while the first call is still running. State shared by the two would overwrite
            // the 29 rows of 0xA0.
            Dsm::Get().PostEventTo(firstWindow, MSG_CLOSEDSREQ);
            PumpPending();
        }
        return TWRC_XFERDONE;
    });
    nested::second = other.get();
    manager->SetNotificationProc(nested::TakeTheOthersStrip);
    const TW_IMAGEMEMXFER* strip = manager->FetchData();
    // Cleared before the assertions, which may leave the test early and destroy the second
    // manager.
    nested::second = nullptr;
    ASSERT_EQ(strip, &manager->imageBlock);
    EXPECT_EQ(manager->GetTWStatus(), TWRC_XFERDONE);
    EXPECT_EQ(strip->Rows, 29u);
    const auto* bytes = static_cast<const unsigned char*>(strip->Memory.TheMem);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + strip->BytesWritten),
              std::vector<unsigned char>(strip->BytesWritten, 0xA0));
    EXPECT_EQ(other->imageBlock.Rows, 17u);
    EXPECT_EQ(static_cast<const unsigned char*>(other->imageBlock.Memory.TheMem)[0], 0xB1);
    EXPECT_EQ(dsm().CountOf(kImageMemXfer), 2u);
    for (MemManager* m : {manager.get(), other.get()}) {
        ASSERT_TRUE(m->CloseDS());
    }
}

// The same spoiled block with a cancel or a failure: nothing is delivered,
// the code stays, and the block still describes our buffer, so ending the
// image frees what we allocated and not what the source pointed at.
TEST_F(MemoryTransfer, ASpoiledBlockIsRestoredWhateverTheSourceAnswers) {
    static unsigned char elsewhere[16];
    for (const TW_UINT16 rc : {TW_UINT16{TWRC_CANCEL}, TW_UINT16{TWRC_FAILURE}, TW_UINT16{TWRC_CHECKSTATUS}}) {
        if (!manager->DSIsOpen()) {
            ASSERT_TRUE(manager->OpenDS(testhost::kSourceName));
            ASSERT_TRUE(manager->StartTransfer(FALSE));
        }
        Deliver(MSG_XFERREADY);
        ASSERT_TRUE(manager->StartImage());
        const TW_MEMORY lent = manager->imageBlock.Memory;
        dsm().SetHandler(kImageMemXfer, [rc](const Call&, TW_IDENTITY*, TW_IDENTITY*, TW_MEMREF data) -> TW_UINT16 {
            auto& block = *static_cast<TW_IMAGEMEMXFER*>(data);
            block.Memory.TheMem = elsewhere;
            block.Memory.Length = 3;
            block.Memory.Flags = TWMF_DSOWNS | TWMF_HANDLE;
            return rc;
        });
        EXPECT_EQ(manager->FetchData(), nullptr) << rc;
        // Where a broken block turns a success into TWRC_FAILURE, a code that already means no
        // strip is kept, so the host can still tell a cancel from an error.
        EXPECT_EQ(manager->GetTWStatus(), rc);
        EXPECT_EQ(manager->imageBlock.Memory.TheMem, lent.TheMem) << rc;
        EXPECT_EQ(manager->imageBlock.Memory.Length, lent.Length) << rc;
        EXPECT_EQ(manager->imageBlock.Memory.Flags, lent.Flags) << rc;
        ASSERT_TRUE(manager->EndImage()) << rc;
    }
}

// The source's sizes against the documented limit: a Preferred that cannot
// be had gives MinBufSize, a MinBufSize that cannot be had fails, on every
// width alike (nothing here is ever allocated past a few KiB).
TEST_F(MemoryTransfer, BufferSizesOutsideTheLimitsFallBackOrFail) {
    constexpr TW_UINT32 kAny = TWON_DONTCARE32;
    constexpr TW_UINT32 kLimit = KORVANE_MAX_IMAGE_BUFFER;
    struct Case {
        const char* name;
        TW_UINT32 minBufSize, maxBufSize, preferred;
        BOOL started;
        // On failure this still shows the MinBufSize that was tried, so TheMem, not Length, tells
        // whether there is a buffer.
        TW_UINT32 length;  // Memory.Length afterwards
    } cases[] = {
        {"preferred", 1024, 1 << 20, 8192, TRUE, 8192},
        {"preferred at the maximum", 1024, 8192, 8192, TRUE, 8192},
        {"preferred, no maximum", 1024, kAny, 8192, TRUE, 8192},
        {"preferred 0", 1024, 1 << 20, 0, TRUE, 1024},
        {"preferred below the minimum", 1024, 1 << 20, 512, TRUE, 1024},
        {"preferred above the maximum", 1024, 4096, 8192, TRUE, 1024},
        {"preferred above the limit", 1024, kAny, kLimit + 1, TRUE, 1024},
        {"preferred 0xFFFFFFFF", 1024, kAny, 0xFFFFFFFF, TRUE, 1024},
        {"minimum above the limit", kLimit + 1, kAny, 0xFFFFFFFF, FALSE, kLimit + 1},
        {"minimum 0xFFFFFFFF", 0xFFFFFFFF, kAny, 0xFFFFFFFF, FALSE, 0xFFFFFFFF},
        {"both 0", 0, kAny, 0, FALSE, 0},
    };
    dsm().SetImage(SmallImage());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!manager->DSIsOpen()) {
            ASSERT_TRUE(manager->OpenDS(testhost::kSourceName));
            ASSERT_TRUE(manager->StartTransfer(FALSE));
        }
        dsm().SetSetupMemXfer(c.minBufSize, c.maxBufSize, c.preferred);
        Deliver(MSG_XFERREADY);
        dsm().ClearLog();
        EXPECT_EQ(manager->StartImage(), c.started);
        EXPECT_EQ(manager->imageBlock.Memory.Length, c.length);
        // Holds for the failed cases too: the source is waiting in a transfer, which is why
        // EndImage below runs in both branches.
        EXPECT_TRUE(manager->xferActive);
        if (c.started) {
            EXPECT_EQ(manager->GetTWStatus(), TWRC_SUCCESS);
            ASSERT_NE(manager->imageBlock.Memory.TheMem, nullptr);
            ASSERT_NE(manager->FetchData(), nullptr);
            EXPECT_EQ(dsm().Last(kImageMemXfer)->RecordAs<TW_IMAGEMEMXFER>().Memory.Length, c.length)
                << "the size the source is told";
        } else {
            EXPECT_EQ(manager->GetTWStatus(), TWCC_LOWMEMORY);
            EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr);
            EXPECT_EQ(manager->FetchData(), nullptr);
        }
        ASSERT_TRUE(manager->EndImage());
        EXPECT_FALSE(dsm().SawNullBuffer());
    }
}

// A source that pumps messages during DAT_IMAGEMEMXFER (a progress dialog)
// lets the notification procedure run while it holds the block; the
// procedure may end the image there, or start it again.
std::function<void(CMemBufDSManager&)> whileSourceHasBlock;

TW_UINT16 RunWhileSourceHasBlock(CDSManager* manager, TW_UINT16) {
    if (whileSourceHasBlock) {
        // Copied and cleared before it runs, so a notification that arrives while the action is
        // working cannot start it a second time.
        const auto action = whileSourceHasBlock;
        whileSourceHasBlock = nullptr;
        action(*static_cast<CMemBufDSManager*>(manager));
    }
    return 0;
}

// After the source returns, FetchData has to notice that the image it asked for was ended or
// restarted meanwhile. It then touches neither the block nor xferDone and reports TWCC_SEQERROR,
// whichever success code the source gave.
TEST_F(MemoryTransfer, AnImageEndedWhileTheSourceHasTheBlockIsNeitherRestoredNorReturned) {
    struct Case {
        const char* name;
        std::function<void(CMemBufDSManager&)> action;
        std::vector<Triplet> nested;
        bool bufferHeld;  // afterwards: a new image's, or the batch's next page's
    };
    const Case cases[] = {
        // The next page of a batch: the buffer is kept, for that page.
        {"NextImage", [](CMemBufDSManager& m) { EXPECT_TRUE(m.NextImage()); }, {kProcessEvent, kEndXfer}, true},
        {"EndImage", [](CMemBufDSManager& m) { EXPECT_TRUE(m.EndImage()); }, {kProcessEvent, kEndXfer}, false},
        {"EndTransfer", [](CMemBufDSManager& m) { EXPECT_TRUE(m.EndTransfer()); },
         {kProcessEvent, kEndXfer, kDisableDs}, false},
        {"CloseDS", [](CMemBufDSManager& m) { EXPECT_TRUE(m.CloseDS()); },
         {kProcessEvent, kEndXfer, kDisableDs, kCloseDs}, false},
        {"StartImage again", [](CMemBufDSManager& m) { EXPECT_TRUE(m.StartImage()); },
         {kProcessEvent, kSetupMemXfer}, true},
    };
    manager->SetNotificationProc(RunWhileSourceHasBlock);
    for (const Case& c : cases) {
        // Both codes are tried because TWRC_XFERDONE would otherwise set xferDone, and a new image
        // would look finished before its first strip.
        for (const TW_UINT16 answer : {TW_UINT16{TWRC_SUCCESS}, TW_UINT16{TWRC_XFERDONE}}) {
            SCOPED_TRACE(std::string(c.name) + (answer == TWRC_SUCCESS ? ", success" : ", done"));
            // Opening and enabling are checked apart because the actions stop at different points:
            // CloseDS leaves nothing open, EndTransfer an open but disabled source, and the others
            // one still enabled.
            if (!manager->DSIsOpen()) {
                ASSERT_TRUE(manager->OpenDS(testhost::kSourceName));
            }
            if (!manager->dsEnabled) {
                ASSERT_TRUE(manager->StartTransfer(FALSE));
            }
            dsm().SetImage(SmallImage());
            // NextImage needs one more page pending to succeed; the other actions end with none.
            dsm().SetPendingCount(std::string(c.name) == "NextImage" ? 1 : 0);
            Deliver(MSG_XFERREADY);
            ASSERT_TRUE(manager->StartImage());
            bool first = true;
            dsm().SetHandler(kImageMemXfer, [&first, answer](const Call& call, TW_IDENTITY* origin,
                                                             TW_IDENTITY* dest, TW_MEMREF data) -> TW_UINT16 {
                Dsm& dsm = Dsm::Get();
                // The strip is written before the messages are pumped. In the other order the
                // action could free the buffer first, and the source would then write into
                // released memory.
                const TW_UINT16 rc = dsm.DefaultAnswer(call, origin, dest, data);
                if (!first) {
                    return rc;
                }
                first = false;
                EXPECT_TRUE(dsm.PostEvent(MSG_CLOSEDSREQ));
                testhost::PumpPending();
                return answer;
            });
            // The procedure does not look at the message it gets, so the action is set only after
            // the ready event has been delivered and is left for the close request.
            whileSourceHasBlock = c.action;
            dsm().ClearLog();
            EXPECT_EQ(manager->FetchData(), nullptr) << "the block is no longer this image's";
            EXPECT_EQ(manager->GetTWStatus(), TWCC_SEQERROR);
            std::vector<Triplet> sent{kImageMemXfer};
            sent.insert(sent.end(), c.nested.begin(), c.nested.end());
            EXPECT_EQ(Sent(), sent);
            EXPECT_FALSE(manager->xferDone);
            if (c.bufferHeld) {
                // The buffer stays, and the image (or page) goes on from it.
                ASSERT_NE(manager->imageBlock.Memory.TheMem, nullptr);
                // No new ready event is delivered: after NextImage the following page is already
                // available, and a restarted image is still the same transfer. The don't-care Rows
                // below show that the block was filled in afresh.
                ASSERT_TRUE(manager->StartImage());
                EXPECT_EQ(manager->imageBlock.Rows, TWON_DONTCARE32);
                ASSERT_NE(manager->FetchData(), nullptr);
                dsm().SetPendingCount(0);
                ASSERT_TRUE(manager->EndImage());
            } else {
                EXPECT_EQ(manager->imageBlock.Memory.TheMem, nullptr) << "the freed buffer is not put back";
                EXPECT_FALSE(manager->EndImage());
            }
            // The handler refers to the local variable first, so it must be removed before this
            // pass of the loop ends.
            dsm().SetHandler(kImageMemXfer, nullptr);
            // A next image, and the destructor, free only what is held.
            if (manager->dsEnabled) {
                Deliver(MSG_XFERREADY);
                ASSERT_TRUE(manager->StartImage());
                ASSERT_NE(manager->FetchData(), nullptr);
                ASSERT_TRUE(manager->EndImage());
            }
        }
    }
}

}  // namespace
