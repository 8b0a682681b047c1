// A form with a Scan button: the form's handle is the host window, and the
// scan runs on the form's own thread, whose messages the wait pumps.
using System;
using System.Drawing;
using System.Drawing.Imaging;
using System.Runtime.InteropServices;
using System.Windows.Forms;
using Korvane;

class ScanForm : Form
{
    private readonly PictureBox picture = new PictureBox { Dock = DockStyle.Fill, SizeMode = PictureBoxSizeMode.Zoom };
    private Manager twain;

    ScanForm()
    {
        Text = "Scan with Korvane";                            // the product name TWAIN sees
        var scan = new Button { Text = "Scan", Dock = DockStyle.Top };
        scan.Click += delegate { Scan(); };
        Controls.Add(picture);
        Controls.Add(scan);
    }

    protected override void OnHandleCreated(EventArgs e)
    {
        base.OnHandleCreated(e);
        twain = new Manager(Handle);
    }

    protected override void OnFormClosed(FormClosedEventArgs e)
    {
        twain.Dispose();
        base.OnFormClosed(e);
    }

    private void Scan()
    {
        try
        {
            using (Source source = twain.Choose())             // the selection dialog; null: none chosen
            {
                if (source == null)
                {
                    return;
                }
                source.PixelType = PixelType.Gray;
                foreach (Page page in source.Pages(showUI: true))
                {
                    picture.Image = ToBitmap(page.Info, page.Read());
                    break;                                     // the first page only
                }
            }
        }
        catch (KorvaneException e)
        {
            MessageBox.Show(this, e.Message, "Scan failed");
        }
    }

    // Gray rows into an 8-bit indexed bitmap with a gray palette.
    private static Bitmap ToBitmap(ImageInfo info, byte[] rows)
    {
        var bitmap = new Bitmap(info.Width, info.Length, PixelFormat.Format8bppIndexed);
        ColorPalette palette = bitmap.Palette;
        for (int i = 0; i < 256; ++i)
        {
            palette.Entries[i] = Color.FromArgb(i, i, i);
        }
        bitmap.Palette = palette;
        BitmapData data = bitmap.LockBits(new Rectangle(0, 0, info.Width, info.Length), ImageLockMode.WriteOnly,
                                          PixelFormat.Format8bppIndexed);
        for (int y = 0; y < info.Length; ++y)
        {
            Marshal.Copy(rows, y * info.Width, data.Scan0 + y * data.Stride, info.Width);
        }
        bitmap.UnlockBits(data);
        return bitmap;
    }

    [STAThread]
    static void Main()
    {
        Application.Run(new ScanForm());
    }
}
