{ Small algorithms as scripts write them }
function Gcd(A, B: Integer): Integer;
begin
  while B <> 0 do
  begin
    Result := B;
    B := A mod B;
    A := Result;
  end;
  Result := A;
end;

function Reverse(const S: string): string;
var
  I: Integer;
begin
  Result := '';
  for I := Length(S) downto 1 do Result := Result + S[I];
end;

function Primes(Max: Integer): string;
var
  Sieve: array[2..100] of Boolean;
  I, J: Integer;
begin
  Result := '';
  for I := 2 to Max do Sieve[I] := True;
  for I := 2 to Max do
    if Sieve[I] then
    begin
      Result := Result + IntToStr(I) + ' ';
      J := I * I;
      while J <= Max do
      begin
        Sieve[J] := False;
        J := J + I;
      end;
    end;
  Result := Trim(Result);
end;

procedure SortList(L: TStringList);
var
  I, J: Integer;
  T: string;
begin
  for I := 0 to L.Count - 2 do
    for J := 0 to L.Count - 2 - I do
      if StrToInt(L[J]) > StrToInt(L[J + 1]) then
      begin
        T := L[J];
        L[J] := L[J + 1];
        L[J + 1] := T;
      end;
end;

function ToBinary(N: Integer): string;
begin
  Result := '';
  repeat
    Result := Chr(Ord('0') + (N and 1)) + Result;
    N := N shr 1;
  until N = 0;
end;

function Checksum(const S: string): Integer;
var
  I: Integer;
begin
  Result := 0;
  for I := 1 to Length(S) do
    Result := (Result * 31 + Ord(S[I])) mod 65521;
end;

procedure Main;
var
  L: TStringList;
begin
  Print(IntToStr(Gcd(1071, 462)) + ' ' + Reverse('script') + ' ' + ToBinary(37) + ' ' + IntToStr(Checksum('Ostrana')));
  Print(Primes(50));
  L := TStringList.Create;
  L.Text := '905' + #10 + '12' + #10 + '300' + #10 + '7';
  SortList(L);
  Print(StringReplace(Trim(L.Text), #10, ',', [rfReplaceAll]));
  L.Free;
end;
