// The P/Invoke layer against KorvaneC.h: every function, each parameter's
// type, its 32-bit stdcall argument bytes, every constant, and the
// records' layouts as MinGW compiles the header for 32-bit and 64-bit
// Windows (probe files the build writes with both compilers, since the
// 32-bit road cannot run here).
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Text.RegularExpressions;
using Korvane.Native;
using NUnit.Framework;

namespace Korvane.Tests
{
    [TestFixture]
    public class DeclarationTests
    {
        private static string Header()
        {
            return File.ReadAllText(Scanner.Required("KORVANE_C_HEADER"));
        }

        private static Dictionary<string, MethodInfo> Imports()
        {
            return typeof(NativeMethods).GetMethods(BindingFlags.Static | BindingFlags.NonPublic)
                .Where(m => (m.Attributes & MethodAttributes.PinvokeImpl) != 0)
                .ToDictionary(m => Import(m).EntryPoint);
        }

        private static DllImportAttribute Import(MethodInfo method)
        {
            return (DllImportAttribute)method.GetCustomAttributes(typeof(DllImportAttribute), false).Single();
        }

        // "->name value" lines of a probe, as the compiler wrote them.
        private static Dictionary<string, long> Probe(string variable, string pattern)
        {
            var found = new Dictionary<string, long>();
            foreach (Match m in Regex.Matches(File.ReadAllText(Scanner.Required(variable)), pattern))
            {
                found[m.Groups[1].Value] = long.Parse(m.Groups[2].Value);
            }
            return found;
        }

        // The header's spelling of a .NET name: XOffset is x_offset,
        // CheckStatus CHECK_STATUS (UInt8 is one word, as in UINT8).
        private static string Snake(string pascal)
        {
            return Regex.Replace(pascal.Replace("UInt", "Uint"), "(?<!^)([A-Z])", "_$1").ToLowerInvariant();
        }

        [Test]
        public void EveryFunctionOfTheHeaderIsDeclaredOnceInTheWinapiConvention()
        {
            var declared = new HashSet<string>(Regex.Matches(Header(), @"KORVANE_CALL (korvane_\w+)\(")
                                                    .Cast<Match>().Select(m => m.Groups[1].Value));
            Dictionary<string, MethodInfo> imports = Imports();
            CollectionAssert.AreEquivalent(declared, imports.Keys);
            foreach (MethodInfo method in imports.Values)
            {
                DllImportAttribute import = Import(method);
                Assert.AreEqual(NativeMethods.Library, import.Value);
                // Winapi is __stdcall in a 32-bit Windows process, as
                // KORVANE_CALL is there, and the C convention elsewhere.
                Assert.AreEqual(CallingConvention.Winapi, import.CallingConvention, import.EntryPoint);
                Assert.AreEqual(typeof(int), method.ReturnType, import.EntryPoint);
                if (method.GetParameters().Any(p => p.ParameterType == typeof(string)))
                {
                    Assert.IsTrue(import.ThrowOnUnmappableChar && !import.BestFitMapping, import.EntryPoint);
                }
            }
        }

        // The .NET types that marshal each C parameter type of the header.
        private static readonly Dictionary<string, Type[]> Marshalled = new Dictionary<string, Type[]>
        {
            { "korvane_manager*", new[] { typeof(ManagerHandle), typeof(IntPtr) } },
            { "korvane_manager**", new[] { typeof(ManagerHandle).MakeByRefType() } },
            { "korvane_source_list*", new[] { typeof(SourceListHandle), typeof(IntPtr) } },
            { "constkorvane_source_list*", new[] { typeof(SourceListHandle) } },
            { "korvane_source_list**", new[] { typeof(SourceListHandle).MakeByRefType() } },
            { "void*", new[] { typeof(IntPtr) } },
            { "void**", new[] { typeof(HostWindowHandle).MakeByRefType() } },
            { "constchar*", new[] { typeof(string) } },
            { "char*", new[] { typeof(StringBuilder) } },
            { "constchar**", new[] { typeof(IntPtr).MakeByRefType() } },
            { "double", new[] { typeof(double) } },
            { "double*", new[] { typeof(double).MakeByRefType() } },
            { "korvane_status", new[] { typeof(int) } },
            { "korvane_int32", new[] { typeof(int) } },
            { "korvane_int32*", new[] { typeof(int).MakeByRefType() } },
            { "korvane_uint32", new[] { typeof(uint) } },
            { "korvane_uint32*", new[] { typeof(uint).MakeByRefType() } },
            { "korvane_uint16", new[] { typeof(ushort) } },
            { "korvane_uint16*", new[] { typeof(ushort).MakeByRefType() } },
            { "korvane_area*", new[] { typeof(Area).MakeByRefType() } },
            { "constkorvane_area*", new[] { typeof(Area).MakeByRefType() } },
            { "korvane_image_info*", new[] { typeof(ImageInfoRecord).MakeByRefType() } },
            { "korvane_strip*", new[] { typeof(StripRecord).MakeByRefType() } },
        };

        [Test]
        public void EveryParameterIsMarshalledAsTheHeaderDeclaresIt()
        {
            Dictionary<string, MethodInfo> imports = Imports();
            var calls = Regex.Matches(Header(), @"KORVANE_CALL (korvane_\w+)\(([^)]*)\)").Cast<Match>().ToList();
            Assert.AreEqual(imports.Count, calls.Count);
            foreach (Match call in calls)
            {
                string function = call.Groups[1].Value;
                // Each parameter's type: its declaration without the name.
                string[] types = call.Groups[2].Value.Split(',')
                    .Select(p => Regex.Replace(Regex.Replace(p.Trim(), @"\w+$", ""), @"\s+", "")).ToArray();
                ParameterInfo[] parameters = imports[function].GetParameters();
                Assert.AreEqual(types.Length, parameters.Length, function);
                for (int i = 0; i < types.Length; ++i)
                {
                    Assert.IsTrue(Marshalled.ContainsKey(types[i]), function + ": no .NET type for " + types[i]);
                    CollectionAssert.Contains(Marshalled[types[i]], parameters[i].ParameterType,
                                              function + ", parameter " + (i + 1) + " (" + types[i] + ")");
                }
            }
        }

        // What each argument takes on a 32-bit stack.
        private static int StackBytes32(Type type)
        {
            if (type.IsByRef || !type.IsValueType || type == typeof(IntPtr))
            {
                return 4;  // a pointer, a handle, a string or a buffer
            }
            return type == typeof(double) || type == typeof(long) ? 8 : 4;
        }

        [Test]
        public void EveryFunctionTakesTheArgumentBytesOfItsStdcallName()
        {
            // MinGW's 32-bit import of each function: __imp__name@bytes.
            Dictionary<string, long> bytes = Probe("KORVANE_PROBE_I686", @"__imp__(korvane_\w+)@(\d+)");
            Dictionary<string, MethodInfo> imports = Imports();
            CollectionAssert.AreEquivalent(imports.Keys, bytes.Keys);
            foreach (var import in imports)
            {
                int taken = import.Value.GetParameters().Sum(p => StackBytes32(p.ParameterType));
                Assert.AreEqual(bytes[import.Key], taken, import.Key);
            }
        }

        [Test]
        public void EveryConstantOfTheHeaderHasItsValue()
        {
            var binding = new Dictionary<string, long>();
            var prefixes = new Dictionary<Type, string>
            {
                { typeof(Status), "KORVANE_" }, { typeof(PixelType), "KORVANE_PIXEL_" },
                { typeof(ItemType), "KORVANE_ITEM_" }, { typeof(Duplex), "KORVANE_DUPLEX_" },
            };
            foreach (var e in prefixes)
            {
                foreach (object value in Enum.GetValues(e.Key))
                {
                    binding[e.Value + Snake(value.ToString()).ToUpperInvariant()] = Convert.ToInt64(value);
                }
            }
            binding["KORVANE_VERSION_MAJOR"] = Library.BindingVersion.Major;
            binding["KORVANE_VERSION_MINOR"] = Library.BindingVersion.Minor;
            binding["KORVANE_VERSION_PATCH"] = Library.BindingVersion.Build;
            binding["KORVANE_NAME_SIZE"] = Library.NameSize;

            var header = new Dictionary<string, long>();
            foreach (Match m in Regex.Matches(Header(), @"(?:#define|^\s+) *(KORVANE_[A-Z0-9_]+)(?: = | )(0x[0-9a-fA-F]+|\d+)\b",
                                              RegexOptions.Multiline))
            {
                string number = m.Groups[2].Value;
                header[m.Groups[1].Value] = number.StartsWith("0x") ? Convert.ToInt64(number.Substring(2), 16)
                                                                    : long.Parse(number);
            }
            Assert.Greater(header.Count, 30, "the header's constants were not found");
            CollectionAssert.AreEquivalent(header, binding);
        }

        // Offsets of the record's fields and its size, as the marshaller
        // lays it out in a process of this pointer size.
        private static Dictionary<string, long> Layout(Type record, string cName, int pointerSize)
        {
            var layout = new Dictionary<string, long>();
            long offset = 0, largest = 1;
            foreach (FieldInfo field in record.GetFields(BindingFlags.Instance | BindingFlags.Public))
            {
                long size, align;
                var array = (MarshalAsAttribute)field.GetCustomAttributes(typeof(MarshalAsAttribute), false)
                                                     .SingleOrDefault();
                if (field.FieldType == typeof(IntPtr))
                {
                    size = align = pointerSize;
                }
                else if (array != null)
                {
                    align = Marshal.SizeOf(field.FieldType.GetElementType());
                    size = align * array.SizeConst;
                }
                else
                {
                    size = align = Marshal.SizeOf(field.FieldType);
                }
                offset = (offset + align - 1) / align * align;
                layout[cName + "." + Snake(field.Name)] = offset;
                offset += size;
                largest = Math.Max(largest, align);
            }
            layout[cName] = (offset + largest - 1) / largest * largest;
            return layout;
        }

        private static readonly Tuple<Type, string>[] Records =
        {
            Tuple.Create(typeof(Area), "korvane_area"),
            Tuple.Create(typeof(ImageInfoRecord), "korvane_image_info"),
            Tuple.Create(typeof(StripRecord), "korvane_strip"),
        };

        [TestCase("KORVANE_PROBE_I686", 4)]
        [TestCase("KORVANE_PROBE_X86_64", 8)]
        public void TheRecordsAreLaidOutAsMinGWCompilesTheHeader(string probe, int pointerSize)
        {
            Dictionary<string, long> compiled = Probe(probe, @"->(korvane_[\w.]+) (\d+)");
            var binding = new Dictionary<string, long>();
            foreach (var record in Records)
            {
                foreach (var entry in Layout(record.Item1, record.Item2, pointerSize))
                {
                    binding.Add(entry.Key, entry.Value);
                }
            }
            CollectionAssert.AreEquivalent(compiled, binding);
        }

        [Test]
        public void ThisProcessMarshalsTheRecordsAsTheLayoutsSay()
        {
            foreach (var record in Records)
            {
                Dictionary<string, long> layout = Layout(record.Item1, record.Item2, IntPtr.Size);
                Assert.AreEqual(layout[record.Item2], Marshal.SizeOf(record.Item1), record.Item2);
                foreach (FieldInfo field in record.Item1.GetFields(BindingFlags.Instance | BindingFlags.Public))
                {
                    string name = record.Item2 + "." + Snake(field.Name);
                    Assert.AreEqual(layout[name], (long)Marshal.OffsetOf(record.Item1, field.Name), name);
                }
            }
        }
    }
}
