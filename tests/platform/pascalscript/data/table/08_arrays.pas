{ Arrays, enumerations, constants and sets }
type
  TColor = (Red, Green, Blue);
  TGrid = array[1..3, 1..3] of Integer;
  TTen = array[0..9] of Integer;

const
  Names: array[0..2] of string = ('zero', 'one', 'two');
  Limit = 5 * 2 + 1;
  Greeting = 'Hi' + '!';
  Vowels = ['a', 'e', 'i', 'o', 'u'];

var
  Grid: TGrid;
  Hits: Integer = 3;

function Total(const A: array of Integer): Integer;
var
  I: Integer;
begin
  Result := 0;
  for I := Low(A) to High(A) do Result := Result + A[I];
end;

procedure Main;
var
  A, B: TTen;
  D: array of string;
  I, J: Integer;
  C: TColor;
  S: string;
begin
  for I := 0 to 9 do A[I] := I * I;
  B := A;
  B[0] := 100;
  Print(IntToStr(A[0]) + ' ' + IntToStr(B[0]) + ' ' + IntToStr(A[9]) + ' ' + IntToStr(Low(A)) + ' ' + IntToStr(High(A)) + ' ' + IntToStr(Length(A)));
  for I := 1 to 3 do
    for J := 1 to 3 do Grid[I, J] := I * 10 + J;
  Print(IntToStr(Grid[2, 3]) + ' ' + IntToStr(Grid[3][1]));
  SetLength(D, 3);
  D[0] := 'x'; D[2] := 'z';
  Print(IntToStr(Length(D)) + ' ' + D[0] + '[' + D[1] + ']' + D[2]);
  SetLength(D, 5);
  Print(IntToStr(Length(D)) + ' ' + D[2] + IntToStr(High(D)));
  Print(Names[1] + ' ' + IntToStr(Limit) + ' ' + Greeting + ' ' + IntToStr(Hits));
  Inc(Hits);
  Print(IntToStr(Hits));
  C := Green;
  Print(IntToStr(Ord(C)) + ' ' + IntToStr(Ord(Succ(C))) + ' ' + IntToStr(Ord(High(TColor))) + ' ' + BoolToStr(C = Green, True));
  S := '';
  for C := Red to Blue do S := S + IntToStr(Ord(C));
  Print(S);
  S := '';
  for I := 1 to Length(Greeting) do
    if Greeting[I] in ['A'..'Z', '!'] then S := S + Greeting[I];
  Print(S);
  if 'e' in Vowels then Print('vowel');
  if not (5 in [1, 2, 3]) then Print('not in set');
  Print(IntToStr(Total([1, 2, 3, 4])) + ' ' + IntToStr(Total(A)) + ' ' + IntToStr(Total(Grid[2])));
end;
