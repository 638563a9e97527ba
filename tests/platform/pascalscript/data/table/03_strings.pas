{ Strings and characters }
procedure Main;
var
  S, T: string;
  C: Char;
  I: Integer;
begin
  S := 'Hello, World';
  Print(IntToStr(Length(S)) + ' ' + Copy(S, 1, 5) + '|' + Copy(S, 8, 100) + '|' + Copy(S, 0, 2) + '|' + Copy(S, 20, 2) + '|');
  Print(IntToStr(Pos('o', S)) + ' ' + IntToStr(Pos('World', S)) + ' ' + IntToStr(Pos('x', S)) + ' ' + IntToStr(Pos('', S)));
  T := S; Delete(T, 6, 7); Print(T);
  Insert(' there', T, 6); Print(T);
  T := 'abc'; Insert('X', T, 10); Insert('Y', T, 0); Print(T);
  T := 'abc'; Delete(T, 0, 2); Delete(T, 3, 5); Delete(T, 2, 0); Print(T);
  Print(UpperCase(S) + ' ' + LowerCase(S) + ' [' + Trim('  a b  ') + '] [' + TrimLeft('  x ') + '] [' + TrimRight(' y  ') + ']');
  C := S[1]; Print(C + S[Length(S)] + IntToStr(Ord(C)) + Chr(65) + Chr(97));
  S[1] := 'J'; Print(S);
  C := 'a'; Inc(C); Print(C + Succ(C) + Pred('b'));
  T := '';
  for C := 'a' to 'e' do T := T + C;
  Print(T);
  T := '';
  for I := Length(S) downto 1 do T := T + S[I];
  Print(T);
  Print(BoolToStr('abc' < 'abd', True) + ' ' + BoolToStr('a' < 'B', True) + ' ' + BoolToStr('ab' > 'a', True) + ' ' + BoolToStr('Z' = 'z', True));
  Print(BoolToStr(SameText('Abc', 'aBC'), True) + ' ' + IntToStr(CompareText('abc', 'ABD')) + ' ' + IntToStr(CompareStr('b', 'a')) + ' ' + IntToStr(CompareStr('x', 'x')));
  Print(StringOfChar('*', 5) + StringReplace('a.b.c', '.', '::', [rfReplaceAll]) + ' ' + StringReplace('aXbx', 'x', '-', [rfIgnoreCase]) + ' ' + QuotedStr('it''s'));
  Print(IntToStr(StrToInt('42') + StrToInt(' -7') + StrToInt('$10')) + ' ' + IntToStr(StrToIntDef('x1', -1)) + ' ' + IntToStr(StrToIntDef('', 5)));
  Print('a' + #9 + 'b' + #$41 + ''''' ' + IntToStr(Length(#13#10)));
  Print(Format('[%s] [%5s] [%-5s] [%.2s] [%d] [%5d] [%-5d] [%.3d] [%x] [%.4x] [%u] [%%]', ['ab', 'ab', 'ab', 'abc', -12, 42, 42, 7, 255, 10, 7]));
  Print(Format('%1:s-%0:s-%s', ['a', 'b']) + Format(' %*d|%-*d|%.*f', [5, 42, 4, 7, 2, 3.14159]));
  Print(Concat('a', 'b', 'c') + IntToStr(Length(Concat('xy', 'z'))));
end;
