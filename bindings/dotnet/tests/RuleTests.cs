// Failures as exceptions, the bounded wait, and one thread per manager.
using System;
using System.Linq;
using System.Threading;
using NUnit.Framework;

namespace Korvane.Tests
{
    [TestFixture]
    public class RuleTests
    {
        [Test]
        public void FailuresThrowWithTheirStatusConditionAndTexts()
        {
            using (var twain = new Manager())
            {
                CollectionAssert.Contains(twain.ListSources(), Scanner.Name);
                var missing = Assert.Throws<KorvaneException>(() => twain.Open("No Such Scanner"));
                Assert.AreEqual(Status.EndOfList, missing.Status);
                StringAssert.Contains("No Such Scanner", missing.Message);
                Source source = twain.Open(Scanner.Name);
                using (source)
                {
                    Assert.AreEqual(Scanner.Name, source.Name);
                    var nan = Assert.Throws<KorvaneException>(() => source.Resolution = new Resolution(double.NaN));
                    Assert.AreEqual(Status.BadArgument, nan.Status);
                    Assert.AreEqual(Scanner.BadValue, nan.Condition);
                    Assert.AreEqual(Library.StatusText(Status.BadArgument), nan.StatusText);
                    Assert.AreEqual(Library.ConditionText(Scanner.BadValue), nan.ConditionText);
                    Assert.Throws<ArgumentOutOfRangeException>(() => source.BitDepth = 70000);
                    // A second source on the same manager is out of order.
                    Assert.AreEqual(Status.WrongState,
                                    Assert.Throws<KorvaneException>(() => twain.Open(Scanner.Name)).Status);
                }
                // Closed: settings are out of order now.
                var closed = Assert.Throws<KorvaneException>(() => source.PixelType = PixelType.Rgb);
                Assert.AreEqual(Status.WrongState, closed.Status);
                StringAssert.Contains("out of order", closed.Message);
                Assert.Throws<ArgumentNullException>(() => twain.Open(null));
            }
            Assert.Throws<ArgumentException>(() => new Manager(IntPtr.Zero));
        }

        [Test]
        public void ADisposedManagerRefusesEveryCallAndDisposesOnce()
        {
            var twain = new Manager("Korvane .NET tests");
            Source source = twain.Open(Scanner.Name);
            twain.Dispose();
            twain.Dispose();
            Assert.Throws<ObjectDisposedException>(() => twain.ListSources());
            Assert.Throws<ObjectDisposedException>(() => { var unused = source.PixelType; });
            // Closed with the manager: nothing left to close.
            source.Dispose();
        }

        [Test]
        public void TheLibraryAndTheBindingAreOneVersion()
        {
            Assert.AreEqual(Library.BindingVersion, Library.Version);
            StringAssert.Contains("time", Library.StatusText(Status.TimedOut));
            Assert.IsNotEmpty(Library.ConditionText(0xFFFF), "an unknown code has a text too");
        }

        [Test]
        public void ABoundedWaitRunsOutAndLeavesTheSourceUsable()
        {
            using (new ScannerSettings("READY_DELAY_MS", "1000"))
            using (var twain = new Manager())
            using (Source source = Scanner.OpenGray75(twain))
            {
                var late = Assert.Throws<KorvaneException>(
                    () => source.Pages(timeout: TimeSpan.FromMilliseconds(50)).Count());
                Assert.AreEqual(Status.TimedOut, late.Status);
                Assert.AreEqual(1, source.Pages(timeout: Scanner.PageWait).Select(p => p.Read()).Count());
            }
        }

        [Test]
        public void TimeoutsOutsideTheWaitsRangeAreRefusedBeforeAnything()
        {
            Assert.AreEqual(0u, Source.Milliseconds(TimeSpan.Zero));
            Assert.AreEqual(1u, Source.Milliseconds(TimeSpan.FromTicks(1)), "never shorter than asked");
            Assert.AreEqual(0xFFFFFFFEu, Source.Milliseconds(TimeSpan.FromMilliseconds(0xFFFFFFFE)));
            Assert.AreEqual(0xFFFFFFFFu, Source.Milliseconds(Timeout.InfiniteTimeSpan));
            using (var twain = new Manager())
            using (Source source = Scanner.OpenGray75(twain))
            {
                foreach (TimeSpan wrong in new[] { TimeSpan.FromMilliseconds(-2), TimeSpan.FromMilliseconds(0xFFFFFFFF),
                                                   TimeSpan.MaxValue, TimeSpan.MinValue })
                {
                    // At the call, not at the first MoveNext; not enabled.
                    Assert.Throws<ArgumentOutOfRangeException>(() => source.Pages(timeout: wrong), wrong.ToString());
                }
                Assert.AreEqual(1, source.Pages(timeout: Scanner.PageWait).Select(p => p.Read()).Count());
            }
        }

        [Test]
        public void AnotherThreadIsRefusedAndChangesNothing()
        {
            using (var twain = new Manager())
            using (Source source = Scanner.OpenGray75(twain))
            {
                Exception setting = null, disposing = null;
                var other = new Thread(() =>
                {
                    setting = Catch(() => source.PixelType = PixelType.Rgb);
                    disposing = Catch(twain.Dispose);
                });
                other.Start();
                Assert.IsTrue(other.Join(TimeSpan.FromSeconds(30)));
                Assert.IsInstanceOf<KorvaneException>(setting);
                Assert.AreEqual(Status.WrongState, ((KorvaneException)setting).Status);
                StringAssert.Contains("thread", setting.Message);
                Assert.AreEqual(Status.WrongState, ((KorvaneException)disposing).Status);
                // Nothing sent, nothing closed.
                Assert.AreEqual(PixelType.Gray, source.PixelType);
                Assert.AreEqual(1, source.Pages(timeout: Scanner.PageWait).Select(p => p.Read()).Count());
            }
        }

        private static Exception Catch(Action action)
        {
            try
            {
                action();
                return null;
            }
            catch (Exception e)
            {
                return e;
            }
        }
    }
}
