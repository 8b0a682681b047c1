// Feeder batches through the binding, as a host takes them, for the fault
// sweep: SweptBatch FOLDER [TRIES] runs batches until one is whole (TRIES,
// default 3: one more than a point has failures), batch K's pages into
// FOLDER/K/page-N.raw, and names on stderr how each ended: its page count,
// or the KorvaneException with its status and condition. Exit 0: a batch
// was whole; 4: none was; 5: something else was thrown, which no failure of
// the library may cause.
using System;
using System.IO;
using Korvane;

static class SweptBatch
{
    const int Pages = 3;

    static int Main(string[] args)
    {
        int tries = args.Length > 1 ? int.Parse(args[1]) : 3;
        try
        {
            for (int k = 1; k <= tries; ++k)
            {
                string folder = Path.Combine(args[0], k.ToString());
                Directory.CreateDirectory(folder);
                try
                {
                    int pages = Batch(folder);
                    Console.Error.WriteLine("batch {0}: {1} pages", k, pages);
                    if (pages == Pages)
                    {
                        return 0;
                    }
                }
                catch (KorvaneException e)
                {
                    Console.Error.WriteLine("batch {0}: korvane-dotnet: {1} [status {2}, condition {3}]", k, e.Message,
                                            e.Status, e.Condition.HasValue ? e.Condition.Value.ToString() : "none");
                }
            }
            return 4;
        }
        catch (Exception e)
        {
            Console.Error.WriteLine("korvane-dotnet: unexpected {0}", e);
            return 5;
        }
    }

    static int Batch(string folder)
    {
        using (var twain = new Manager())
        using (Source source = twain.Open("Korvane Virtual Scanner"))
        {
            source.PixelType = PixelType.Gray;
            source.Resolution = new Resolution(50);
            source.TransferCount = Source.AllPages;
            int number = 0;
            // A lost event ends as the wait's limit, not as a hang.
            foreach (Page page in source.Pages(timeout: TimeSpan.FromSeconds(3)))
            {
                byte[] rows = page.Read();
                File.WriteAllBytes(Path.Combine(folder, "page-" + ++number + ".raw"), rows);
            }
            return number;
        }
    }
}
