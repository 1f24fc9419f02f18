// byte / 255 in single precision, correctly rounded: the value the host's division gives. A
// shader's division need not be correctly rounded, and a table indexed per pixel is slow on
// CPU drivers, so the float is built from its bits with integer arithmetic.
float byte_f(uint b) {
  if (b == 0u) return 0.0;
  if (b >= 255u) return 1.0;
  // For 0 < b < 255 the quotient lies in [2^(msb-8), 2^(msb-7)): its exponent is msb - 8, and
  // its 24-bit significand is b · 2^(31-msb) / 255 rounded to nearest (255 is odd, so the
  // division never leaves an exact half).
  const int msb = findMSB(b);
  const uint x = b << uint(31 - msb);
  uint m = x / 255u;
  if (x - m * 255u > 127u) m += 1u;
  // The significand's leading bit adds one to the biased exponent (msb - 8 + 127 - 1).
  return uintBitsToFloat((uint(msb + 118) << 23) + m);
}
