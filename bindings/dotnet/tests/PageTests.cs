// Single pages against the chart, and the strips they come in.
using System.Linq;
using NUnit.Framework;

namespace Korvane.Tests
{
    [TestFixture]
    public class PageTests
    {
        [TestCase(75, "bw", PixelType.Bw, 620, 877)]
        [TestCase(75, "gray", PixelType.Gray, 620, 877)]
        [TestCase(75, "rgb", PixelType.Rgb, 620, 877)]
        [TestCase(150, "gray", PixelType.Gray, 1240, 1754)]
        [TestCase(150, "rgb", PixelType.Rgb, 1240, 1754)]
        public void APageInEachPixelTypeIsTheChart(int dpi, string mode, PixelType pixelType, int width, int length)
        {
            byte[] image = null;
            ImageInfo info = null;
            using (var twain = new Manager())
            using (Source source = twain.Open(Scanner.Name))
            {
                source.PixelType = pixelType;
                source.Resolution = new Resolution(dpi);
                Assert.AreEqual(pixelType, source.PixelType);
                Assert.AreEqual(dpi, source.Resolution.X);
                Assert.AreEqual(dpi, source.Resolution.Y);
                foreach (Page page in source.Pages(timeout: Scanner.PageWait))
                {
                    Assert.IsNull(image, "one page from the flatbed road");
                    info = page.Info;
                    image = page.Read();
                }
            }
            Assert.IsNotNull(image, "no page");
            Assert.AreEqual(width, info.Width);
            Assert.AreEqual(length, info.Length);
            Assert.AreEqual(pixelType, info.PixelType);
            Assert.IsTrue(image.SequenceEqual(Chart.Rows(width, length, mode)), "the page differs from the chart");
        }

        [Test]
        public void StripsArriveInOrderAsCopiesAndCoverThePage()
        {
            using (var twain = new Manager())
            using (Source source = Scanner.OpenGray75(twain))
            {
                int pages = 0;
                foreach (Page page in source.Pages(timeout: Scanner.PageWait))
                {
                    ++pages;
                    int nextRow = 0;
                    var strips = page.Strips().ToList();
                    foreach (Strip strip in strips)
                    {
                        Assert.AreEqual(nextRow, strip.YOffset);
                        Assert.AreEqual(strip.Rows * strip.BytesPerRow, strip.Data.Length);
                        nextRow += strip.Rows;
                    }
                    Assert.AreEqual(page.Info.Length, nextRow);
                    Assert.Greater(strips.Count, 1);
                    // Each strip is its own array, not a view of the
                    // library's buffer that the next strip overwrites.
                    byte[] chart = Chart.Rows(Scanner.Width75, Scanner.Length75, "gray");
                    Assert.IsTrue(strips[0].Data.Take(Scanner.Width75).SequenceEqual(chart.Take(Scanner.Width75)));
                    // Transferred once.
                    var again = Assert.Throws<KorvaneException>(() => page.Strips());
                    Assert.AreEqual(Status.WrongState, again.Status);
                }
                Assert.AreEqual(1, pages);
            }
        }

        // ICAP_COMPRESSION TWCP_JPEG: one stream cut wherever the buffer
        // is full, its strips' rows unknown; the bytes are the page.
        [Test]
        public void AJpegPageIsItsStreamInStripsWithinTheBuffer()
        {
            using (new ScannerSettings("PREFERRED_BUFFER", "1000"))
            using (var twain = new Manager())
            using (Source source = Scanner.OpenGray75(twain))
            {
                source.SetCapability(0x0100, ItemType.UInt16, 6);  // ICAP_COMPRESSION, TWCP_JPEG
                foreach (Page page in source.Pages(timeout: Scanner.PageWait))
                {
                    Assert.AreEqual(6, page.Info.Compression);
                    var strips = page.Strips().ToList();
                    Assert.Greater(strips.Count, 10);
                    Assert.IsTrue(strips.All(s => s.Compression == 6 && s.Data.Length <= 1000));
                    byte[] stream = strips.SelectMany(s => s.Data).ToArray();
                    Assert.AreEqual(new byte[] {0xFF, 0xD8}, stream.Take(2).ToArray());
                    Assert.AreEqual(new byte[] {0xFF, 0xD9}, stream.Skip(stream.Length - 2).ToArray());
                    Assert.Throws<System.NotSupportedException>(() => page.Read());
                    break;
                }
            }
        }
    }
}
