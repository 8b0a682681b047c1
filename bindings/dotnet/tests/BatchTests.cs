// Feeder batches: every page its own, a jam and a cancel midway, leaving
// early, and pages kept past their turn.
using System.Collections.Generic;
using System.Linq;
using NUnit.Framework;

namespace Korvane.Tests
{
    [TestFixture]
    public class BatchTests
    {
        private static byte[] Front(int sheet)
        {
            return Chart.Rows(Scanner.Width75, Scanner.Length75, "gray", sheet);
        }

        [Test]
        public void ADuplexBatchGivesFrontAndBackOfEverySheetInOrder()
        {
            var images = new List<byte[]>();
            using (new ScannerSettings("PAGES", "2"))
            using (var twain = new Manager())
            using (Source source = Scanner.OpenGray75(twain))
            {
                Assert.AreEqual(Duplex.OnePass, source.Duplex);
                source.DuplexEnabled = true;
                source.TransferCount = Source.AllPages;
                Assert.IsTrue(source.DuplexEnabled);
                Assert.AreEqual(Source.AllPages, source.TransferCount);
                Assert.IsTrue(source.FeederLoaded);
                foreach (Page page in source.Pages(timeout: Scanner.PageWait))
                {
                    images.Add(page.Read());
                }
            }
            Assert.AreEqual(4, images.Count);
            Assert.IsTrue(images[0].SequenceEqual(Front(1)), "sheet 1's front");
            Assert.IsTrue(images[2].SequenceEqual(Front(2)), "sheet 2's front");
            // The backs: whole pages, each sheet's own (its number is on it).
            Assert.AreEqual(images[0].Length, images[1].Length);
            Assert.AreEqual(images[0].Length, images[3].Length);
            Assert.IsFalse(images[1].SequenceEqual(images[0]));
            Assert.IsFalse(images[1].SequenceEqual(images[3]));
        }

        // A jam and a cancel in sheet 2 of 3: sheet 1 arrives whole, the
        // failure carries the source's status and condition, the batch
        // ends, and the source can be enabled again at once.
        [TestCase("JAM_SHEET", Status.Failure, Scanner.PaperJam)]
        [TestCase("CANCEL_SHEET", Status.Cancel, (ushort)0)]
        public void AJamOrACancelMidwayKeepsThePagesBeforeIt(string setting, Status status, ushort condition)
        {
            using (new ScannerSettings("PAGES", "3", setting, "2"))
            using (var twain = new Manager())
            using (Source source = Scanner.OpenGray75(twain))
            {
                var images = new List<byte[]>();
                var failure = Assert.Throws<KorvaneException>(() =>
                {
                    foreach (Page page in source.Pages(timeout: Scanner.PageWait))
                    {
                        images.Add(page.Read());
                    }
                });
                Assert.AreEqual(status, failure.Status);
                if (status == Status.Failure)
                {
                    Assert.AreEqual(condition, failure.Condition);
                    StringAssert.Contains(Library.ConditionText(condition), failure.Message);
                }
                Assert.AreEqual(1, images.Count);
                Assert.IsTrue(images[0].SequenceEqual(Front(1)));
                // Disabled when the enumeration was left: a new batch runs
                // (and jams again at sheet 2).
                byte[] again = source.Pages(timeout: Scanner.PageWait).Take(1).Select(p => p.Read()).Single();
                Assert.IsTrue(again.SequenceEqual(Front(1)));
            }
        }

        [Test]
        public void LeavingABatchEarlyDiscardsTheRestAndDisables()
        {
            using (new ScannerSettings("PAGES", "3"))
            using (var twain = new Manager())
            using (Source source = Scanner.OpenGray75(twain))
            {
                foreach (Page page in source.Pages(timeout: Scanner.PageWait))
                {
                    break;
                }
                // Every enable loads the feeder again.
                Assert.AreEqual(3, source.Pages(timeout: Scanner.PageWait).Select(p => p.Read()).Count());
            }
        }

        [Test]
        public void APageKeptPastItsTurnIsRefusedAndTheNextIsNotLost()
        {
            using (new ScannerSettings("PAGES", "3"))
            using (var twain = new Manager())
            using (Source source = Scanner.OpenGray75(twain))
            {
                var pages = source.Pages(timeout: Scanner.PageWait).GetEnumerator();
                try
                {
                    Assert.IsTrue(pages.MoveNext());
                    Page first = pages.Current;
                    IEnumerator<Strip> lateStrips = first.Strips().GetEnumerator();
                    Assert.IsTrue(lateStrips.MoveNext());

                    Assert.IsTrue(pages.MoveNext());
                    Page second = pages.Current;
                    Assert.AreEqual(Status.WrongState, Assert.Throws<KorvaneException>(() => first.Read()).Status);
                    Assert.AreEqual(Status.WrongState,
                                    Assert.Throws<KorvaneException>(() => lateStrips.MoveNext()).Status);
                    Assert.IsTrue(second.Read().SequenceEqual(Front(2)), "the next page is whole");

                    Assert.IsTrue(pages.MoveNext());
                    Assert.IsTrue(pages.Current.Read().SequenceEqual(Front(3)));
                    Assert.IsFalse(pages.MoveNext());
                }
                finally
                {
                    pages.Dispose();
                }
            }
        }
    }
}
