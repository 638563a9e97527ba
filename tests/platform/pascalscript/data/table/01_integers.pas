{ Integer arithmetic, precedence and bit operators }
var
  G: Integer;

procedure Main;
var
  A, B: Integer;
  C: Int64;
  W: Byte;
  Card: Cardinal;
begin
  A := 17; B := 5;
  Print(IntToStr(A + B * 2) + ' ' + IntToStr((A + B) * 2) + ' ' + IntToStr(A - B - 3));
  Print(IntToStr(A div B) + ' ' + IntToStr(A mod B) + ' ' + IntToStr(-A div B) + ' ' + IntToStr(-A mod B) + ' ' + IntToStr(A mod -B));
  Print(IntToStr(A and B) + ' ' + IntToStr(A or B) + ' ' + IntToStr(A xor B) + ' ' + IntToStr(not A));
  Print(IntToStr(A shl 3) + ' ' + IntToStr(A shr 2) + ' ' + IntToStr(1 shl 10 + 1));
  A := -8;
  Print(IntToStr(A shr 1) + ' ' + IntToStr(A shr 28) + ' ' + IntToStr(A shl 2));
  A := 1;
  Print(IntToStr(A shl 31) + ' ' + IntToStr(A shl 32) + ' ' + IntToStr(A shl 33));
  A := MaxInt; A := A + 1; Print(IntToStr(A));
  A := 2147483647; B := 2; C := A * B; Print(IntToStr(C));
  C := 1; C := C shl 40; Print(IntToStr(C) + ' ' + IntToStr(C shr 38) + ' ' + IntToStr(High(Int64)) + ' ' + IntToStr(Low(Integer)));
  C := -1; Print(IntToStr(C shr 60));
  W := 250; W := W + 10; Print(IntToStr(W));
  Card := 0; Card := Card - 1; Print(IntToStr(Card));
  Print(IntToStr(Abs(-42)) + ' ' + IntToStr(Sqr(12)) + ' ' + IntToStr(Ord(True)) + ' ' + IntToStr(Succ(9)) + ' ' + IntToStr(Pred(9)));
  A := 10; Inc(A); Inc(A, 5); Dec(A, 2); Dec(A); Print(IntToStr(A));
  G := 3; G := G * G * G - G; Print(IntToStr(G));
  if Odd(7) and not Odd(8) then Print('odd ok');
  Print(IntToStr(Max(3, 9)) + ' ' + IntToStr(Min(3, 9)));
  Print(BoolToStr(3 < 4, True) + ' ' + BoolToStr(3 > 4, True) + ' ' + BoolToStr(True) + ' ' + BoolToStr(True xor True, True));
  Print(IntToStr($FF) + ' ' + IntToHex(255, 4) + ' ' + IntToHex(-1, 2) + ' ' + IntToHex(Int64(-1), 2));
end;
