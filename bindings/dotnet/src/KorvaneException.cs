// A call of the library that failed, with what TWAIN said.
using System;

namespace Korvane
{
    [Serializable]
    public class KorvaneException : Exception
    {
        public KorvaneException(string operation, Status status, ushort? condition)
            : base(Describe(operation, status, condition))
        {
            Operation = operation;
            Status = status;
            Condition = condition;
        }

        /// <summary>What was being done ("opening 'Scanner'").</summary>
        public string Operation { get; private set; }
        public Status Status { get; private set; }
        /// <summary>TWAIN's condition code (TWCC_*); null when it could not
        /// be had (no manager, or the manager could not say).</summary>
        public ushort? Condition { get; private set; }

        public string StatusText
        {
            get { return Library.StatusText(Status); }
        }

        public string ConditionText
        {
            get { return Condition.HasValue ? Library.ConditionText(Condition.Value) : null; }
        }

        private static string Describe(string operation, Status status, ushort? condition)
        {
            string message = operation + ": " + Library.StatusText(status);
            // Condition 0 says nothing of a failure: the library's own codes
            // come with it when no TWAIN call was made.
            if (condition.HasValue && condition.Value != 0)
            {
                message += " (" + Library.ConditionText(condition.Value) + ")";
            }
            return message;
        }
    }
}
